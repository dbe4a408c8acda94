#include "ui/KnownStore.h"

#include <QMetaObject>

namespace scoutrel {

// Runs each request in the store's thread, with a file of its own for each call: the file is
// read afresh every time, so another program's changes between two requests are kept.
class KnownStore::Worker : public QObject {
public:
    explicit Worker(QString filePath) : m_filePath(std::move(filePath)) {}

    KnownRecorders::Outcome run(const std::function<bool(QList<KnownRecorder> &)> &change)
    {
        if (m_filePath.isEmpty()) {
            KnownRecorders::Outcome none;
            QList<KnownRecorder> scratch;
            if (change(scratch))
                none.error = QStringLiteral("no file to keep the recorders in");
            return none;
        }
        return KnownRecorders(m_filePath).update(change);
    }

private:
    QString m_filePath;
};

KnownStore::KnownStore(QString filePath, QObject *parent)
    : QObject(parent), m_filePath(std::move(filePath)), m_worker(new Worker(m_filePath))
{
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("known recorders"));
    m_thread.start();
}

KnownStore::~KnownStore()
{
    // Behind the requests given, so that each is done before the thread ends: quit() from
    // here would leave those not yet started.
    QThread *thread = &m_thread;
    QMetaObject::invokeMethod(m_worker, [thread] { thread->quit(); });
    m_thread.wait();
}

void KnownStore::received(const KnownRecorders::Outcome &outcome)
{
    --m_pending;
    emit updated(outcome.recorders, outcome.warnings, outcome.error);
}

void KnownStore::read()
{
    ++m_pending;
    KnownStore *self = this; // outlives the worker's run: its end waits for the thread
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, self] {
        const KnownRecorders::Outcome outcome =
            worker->run([](QList<KnownRecorder> &) { return false; });
        QMetaObject::invokeMethod(self, [self, outcome] { self->received(outcome); });
    });
}

void KnownStore::markSeen(const QList<QJsonObject> &records, const QDateTime &now)
{
    ++m_pending;
    KnownStore *self = this; // outlives the worker's run: its end waits for the thread
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, self, records, now] {
        const KnownRecorders::Outcome outcome = worker->run([&](QList<KnownRecorder> &known) {
            if (records.isEmpty())
                return false;
            scoutrel::markSeen(known, records, now);
            return true;
        });
        QMetaObject::invokeMethod(self, [self, outcome] { self->received(outcome); });
    });
}

void KnownStore::setNote(const QString &mac, const QString &note)
{
    ++m_pending;
    KnownStore *self = this; // outlives the worker's run: its end waits for the thread
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, self, mac, note] {
        KnownRecorders::Outcome outcome;
        if (const std::optional<QString> problem = noteProblem(note)) {
            outcome = worker->run([](QList<KnownRecorder> &) { return false; });
            outcome.error = *problem;
        } else {
            outcome = worker->run([&](QList<KnownRecorder> &known) {
                scoutrel::setNote(known, mac, note);
                return true;
            });
        }
        QMetaObject::invokeMethod(self, [self, outcome, mac, note] {
            // The note's failure is told once, as the note's.
            KnownRecorders::Outcome listed = outcome;
            listed.error.clear();
            self->received(listed);
            emit self->noteDone(mac, note, outcome.error);
        });
    });
}

} // namespace scoutrel
