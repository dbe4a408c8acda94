#pragma once

#include "flow/HttpCommandRun.h"
#include "flow/KeptPasswords.h"
#include "flow/RecordExport.h"
#include "flow/SiteReport.h"

#include <QList>
#include <QObject>

#include <functional>
#include <optional>

// Reads what the site report holds from each recorder, one recorder and one request at a time
// over one engine: its disks (with the recorder's password), its cameras (over HTTPS, pinned
// as every HTTPS command is), its cloud registration and portal information. A recorder that
// refuses the password, or does not answer its first request, is reported as not read, with
// the reason, and is asked nothing more; a part the recorder does not offer, or that fails,
// is reported as not read while the other parts are still asked. Main thread only.
namespace scoutrel {

class SiteReportGatherer : public QObject {
    Q_OBJECT
public:
    // The account to use for a recorder; none: the recorder is reported as not read.
    using AccountFor = std::function<std::optional<RecorderAccount>(const TKelvaroReply &)>;

    explicit SiteReportGatherer(Timing timing = {}, http::CertificatePins *pins = nullptr,
                                QObject *parent = nullptr);

    void start(const QList<TKelvaroReply> &recorders, const OriginLookup &originOf,
               AccountFor accountFor);
    // Ends at once; finished() does not follow.
    void abandon();
    bool isRunning() const { return m_running; }
    // One report per recorder, in the order given.
    const QList<RecorderReport> &reports() const { return m_reports; }
    // The account a recorder accepted, for a caller that keeps it.
    std::function<void(const TKelvaroReply &, const RecorderAccount &)> onAccepted;
    HttpCommandRun &engine() { return m_run; }

signals:
    void progress(int done, int total);
    void finished();

private:
    enum class Step { Disks, Cameras, RegStatus, Portal };
    void next();
    void ask(Step step);
    void answered(Step step, const HttpOutcome &outcome);
    void recorderDone();

    HttpCommandRun m_run;
    AccountFor m_accountFor;
    QList<RecorderReport> m_reports;
    std::optional<RecorderAccount> m_account;
    int m_current = -1;
    bool m_running = false;
    quint64 m_generation = 0;
};

// Why a part was not read, in the terminal's words: "the recorder refused the user name or
// password", "the recorder does not offer this command", or the failure's own text.
QString outcomeProblem(const HttpOutcome &outcome);

} // namespace scoutrel
