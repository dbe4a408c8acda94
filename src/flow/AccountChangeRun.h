#pragma once

#include "discovery/ReplyOrigin.h"
#include "discovery/TKelvaroReply.h"
#include "flow/AccountChange.h"
#include "flow/ConfigClient.h"
#include "flow/LaneClients.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace scoutrel {

class AccountFile;
class LaneQueue;

// The administrator accounts of many recorders changed, a few at once, each by an
// AccountChange (check the current account, change it once, prove the new one) on lanes of
// their own clients. Every recorder gets the same new password, or with an AccountFile a
// random one of its own (PasswordGenerator.h), written to the file before its change goes
// out, so that no password a recorder may have taken is ever lost. The window and set-account
// run it. Main thread only; finished() once per start(), from the event loop.
class AccountChangeRun : public QObject {
    Q_OBJECT
public:
    // `origins` beside `targets`, one each (shorter is fine). `newPassword`: the one for all;
    // none: a generated one per recorder, into `generated`, which must then be given (not
    // owned; it outlives the run).
    AccountChangeRun(QList<TKelvaroReply> targets, QList<std::optional<ReplyOrigin>> origins,
                     const Credentials &current, const QString &newUser,
                     const std::optional<QString> &newPassword, AccountFile *generated,
                     int parallel, LaneClientsFactory clients, QObject *parent = nullptr);
    ~AccountChangeRun() override;

    void start();
    const QList<TKelvaroReply> &targets() const { return m_targets; }
    // One per target, in the order given; Failed with an empty message until it is over.
    const QList<AccountChange::Result> &results() const { return m_results; }
    const QList<bool> &over() const { return m_over; }
    // The generated accounts written to the file.
    int rowsWritten() const { return m_rowsWritten; }

signals:
    void changed(int index); // targets()[index] is over
    void progress(int done, int total);
    void finished();

private:
    QList<TKelvaroReply> m_targets;
    QList<std::optional<ReplyOrigin>> m_origins;
    QList<AccountChange::Result> m_results;
    QList<bool> m_over;
    Credentials m_current;
    QString m_newUser;
    std::optional<QString> m_newPassword;
    AccountFile *m_file = nullptr;
    int m_rowsWritten = 0;
    std::unique_ptr<LaneQueue> m_queue;
};

} // namespace scoutrel
