#pragma once

#include "flow/KnownRecorders.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

// The known recorders file (KnownRecorders) for the window, read and written on a thread of
// its own: each change reads the whole file, writes it whole and may wait for another
// program's lock, which must not hold up the list on a site of a thousand recorders. The
// requests are done one after the other in the order given; each reports the list as the
// file then holds it. Main thread only (the worker is its own).
namespace scoutrel {

class KnownStore : public QObject {
    Q_OBJECT

public:
    // "" keeps nothing: every request reports an empty list, and notes are refused.
    explicit KnownStore(QString filePath = KnownRecorders::defaultFilePath(),
                        QObject *parent = nullptr);
    // Waits for the requests under way: a note written just before the window closes is kept.
    ~KnownStore() override;

    const QString &filePath() const { return m_filePath; }

    void read();
    // The recorders of `records` (objects of recordToJson()) were heard at `now`.
    void markSeen(const QList<QJsonObject> &records, const QDateTime &now);
    // The user's note on `mac` ("00:11:22:33:44:55"); empty clears it.
    void setNote(const QString &mac, const QString &note);
    // Requests given and not yet reported.
    int pending() const { return m_pending; }

signals:
    // After each request: the list as the file now holds it, what the user must hear of (a
    // file set aside, recorders dropped at the bound), and why nothing was written, if so.
    void updated(const QList<KnownRecorder> &recorders, const QStringList &warnings,
                 const QString &error);
    // After a note request (and its updated(), which then has no error): whether the file
    // took it (`error` says why not).
    void noteDone(const QString &mac, const QString &note, const QString &error);

private:
    class Worker;

    void received(const KnownRecorders::Outcome &outcome);

    QString m_filePath;
    QThread m_thread;
    Worker *m_worker = nullptr; // lives in m_thread
    int m_pending = 0;
};

} // namespace scoutrel
