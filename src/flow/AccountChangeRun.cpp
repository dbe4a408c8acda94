/*
 * Runs an account change for each target recorder by giving a LaneQueue one job per index. A job
 * builds an AccountChange on its lane's clients, and the callbacks use the captured index to fill
 * m_results and m_over. Without a shared password, each job generates one and has it written to
 * the file before the change may go out. The passwords kept here are wiped when the queue finishes
 * and again on destruction.
 */
#include "flow/AccountChangeRun.h"

#include "flow/AccountFile.h"
#include "flow/LaneQueue.h"
#include "flow/PasswordGenerator.h"
#include "platform/SecretWipe.h"

namespace scoutrel {

AccountChangeRun::AccountChangeRun(QList<TKelvaroReply> targets,
                                   QList<std::optional<ReplyOrigin>> origins,
                                   const Credentials &current, const QString &newUser,
                                   const std::optional<QString> &newPassword,
                                   AccountFile *generated, int parallel, LaneClientsFactory clients,
                                   QObject *parent)
    : QObject(parent), m_targets(std::move(targets)), m_origins(std::move(origins)),
      m_current(current), m_newUser(newUser), m_newPassword(newPassword), m_file(generated)
{
    m_results = QList<AccountChange::Result>(m_targets.size());
    m_over = QList<bool>(m_targets.size(), false);
    m_queue = std::make_unique<LaneQueue>(
        int(m_targets.size()), parallel, std::move(clients),
        [this](int index, LaneClients &laneClients, std::function<void()> done) {
            AccountChange::BeforeChange writeDown;
            // With a shared password writeDown stays empty, so no row is written.
            if (!m_newPassword) {
                writeDown = [this, index](const Credentials &account, QString *why) {
                    if (!m_file) {
                        *why = QStringLiteral("no file for the new passwords");
                        return false;
                    }
                    if (!m_file->addRow(m_targets[index], account.userName, account.password, why))
                        return false;
                    // Counts rows on the disk, whatever the recorder answers afterwards: a refused
                    // change still leaves its row.
                    ++m_rowsWritten;
                    return true;
                };
            }
            auto change = std::make_shared<AccountChange>(
                laneClients,
                [this, index, done](const AccountChange::Result &result) {
                    // The result is stored before changed() and done(), so a slot or the queue's
                    // end finds it in place.
                    m_results[index] = result;
                    m_over[index] = true;
                    emit changed(index);
                    done();
                },
                writeDown);
            Credentials next{m_newUser, m_newPassword ? *m_newPassword : generatePassword()};
            change->start(m_targets[index], m_origins.value(index), m_current, next);
            wipe(next.password); // the change holds the last copy, and wipes it
            return LaneQueue::Job(change);
        });
    connect(m_queue.get(), &LaneQueue::progress, this, &AccountChangeRun::progress);
    connect(m_queue.get(), &LaneQueue::finished, this, [this] {
        // Every change is over: the shared secrets are no longer needed.
        wipe(m_current.password);
        if (m_newPassword)
            wipe(*m_newPassword);
        emit finished();
    });
}

AccountChangeRun::~AccountChangeRun()
{
    // The queue goes first, since its job reads the members wiped below through the captured this.
    m_queue.reset();
    wipe(m_current.password);
    if (m_newPassword)
        wipe(*m_newPassword);
}

void AccountChangeRun::start()
{
    m_queue->start();
}

} // namespace scoutrel
