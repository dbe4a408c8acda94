/*
 * Reads recorders one at a time over HTTP and fills a report for each. start() queues next(),
 * which fetches the account and asks for the disks; answered() stores each result and asks for the
 * next step, through cameras and registration status to the portal, until recorderDone() queues
 * next() again. start() and abandon() raise m_generation, and callbacks carrying an older number
 * do nothing. m_account belongs to the current recorder alone.
 */
#include "flow/SiteReportGatherer.h"

#include "http/HttpFailureText.h"
#include "http/ReplyParsers.h"
#include "platform/SecretWipe.h"

namespace scoutrel {

// An empty text means success: answered() tests for that rather than for the kind of outcome.
QString outcomeProblem(const HttpOutcome &outcome)
{
    switch (outcome.kind()) {
    case HttpOutcome::Kind::Done:
        return QString();
    case HttpOutcome::Kind::Refused:
        return QStringLiteral("the recorder refused the user name or password");
    case HttpOutcome::Kind::NotOffered:
        return QStringLiteral("the recorder does not offer this command");
    case HttpOutcome::Kind::BadStatus:
        return QStringLiteral("the recorder answered HTTP %1").arg(outcome.badStatus);
    case HttpOutcome::Kind::Stopped:
    case HttpOutcome::Kind::Abandoned:
        return QStringLiteral("stopped before the recorder answered");
    default:
        return http::describeFailure(outcome.error, outcome.cmd);
    }
}

SiteReportGatherer::SiteReportGatherer(Timing timing, http::CertificatePins *pins, QObject *parent)
    : QObject(parent), m_run(timing, pins)
{}

void SiteReportGatherer::start(const QList<TKelvaroReply> &recorders, const OriginLookup &originOf,
                               AccountFor accountFor)
{
    // Drops a run still under way, with its account, before the reports it was filling are
    // cleared.
    abandon();
    m_accountFor = std::move(accountFor);
    m_reports.clear();
    for (const TKelvaroReply &record : recorders) {
        RecorderReport report;
        report.record = record;
        report.origin = originOf ? originOf(record) : std::nullopt;
        m_reports << report;
    }
    // next() counts up before it looks at a recorder, so -1 makes it begin with index 0.
    m_current = -1;
    m_running = true;
    const quint64 generation = ++m_generation;
    // Queued, so start() has returned before the first progress(), and before finished() when the
    // list is empty.
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == m_generation)
                next();
        },
        Qt::QueuedConnection);
}

void SiteReportGatherer::abandon()
{
    // Raised before the request is abandoned, so a callback made during that call already finds
    // its number out of date. The reports filled so far are kept, and finished() is not emitted.
    ++m_generation;
    m_running = false;
    m_run.abandon();
    // reset() alone would release the password without clearing it.
    if (m_account)
        wipe(m_account->password);
    m_account.reset();
}

void SiteReportGatherer::next()
{
    ++m_current;
    // The first number is how many recorders are done: two recorders give 0, 1 and 2 of 2, the
    // last just before finished().
    emit progress(m_current, int(m_reports.size()));
    if (m_current >= m_reports.size()) {
        // The state is settled before finished() and nothing is touched after it, so a slot may
        // call start() again.
        m_running = false;
        if (m_account)
            wipe(m_account->password);
        m_account.reset();
        emit finished();
        return;
    }
    if (m_account)
        wipe(m_account->password);
    m_account = m_accountFor ? m_accountFor(m_reports[m_current].record) : std::nullopt;
    if (!m_account) {
        m_reports[m_current].notRead = QStringLiteral("no password was given for it");
        // No request is open for this recorder, so the next one follows directly instead of
        // through recorderDone().
        next();
        return;
    }
    ask(Step::Disks);
}

void SiteReportGatherer::ask(Step step)
{
    // The callbacks hold copies, as the answer comes later and m_reports or m_account may have
    // changed by then.
    const TKelvaroReply record = m_reports[m_current].record;
    const RecorderAccount account = *m_account;
    const quint64 generation = m_generation;
    m_run.run(
        [step, record, account](HttpConfig &client) {
            switch (step) {
            case Step::Disks:
                client.startGetHddInfo(record, account.user, account.password);
                break;
            case Step::Cameras:
                client.startCameraDiscovery(record, account.user, account.password);
                break;
            case Step::RegStatus:
                client.startGetRegStatusWithDeviceList({record});
                break;
            case Step::Portal:
                client.startGetCirrovaInfo(record, account.user, account.password);
                break;
            }
        },
        [this, step, generation](const HttpOutcome &outcome) {
            // Without the number, a late answer would be written into whichever recorder is
            // current now.
            if (generation == m_generation && !outcome.abandoned)
                answered(step, outcome);
        });
}

void SiteReportGatherer::answered(Step step, const HttpOutcome &outcome)
{
    RecorderReport &report = m_reports[m_current];
    HttpConfig &client = m_run.client();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QString problem = outcomeProblem(outcome);
    switch (step) {
    case Step::Disks:
        if (outcome.finished) {
            // One disk without any data marks the whole part as not read, while an empty disk list
            // counts as read.
            report.hdds = client.getHddInfoList();
            for (const THddInfo &hdd : std::as_const(report.hdds)) {
                if (!http::anythingRead(hdd))
                    problem = QStringLiteral("the reply held no storage information");
            }
        }
        // The first request tells whether the recorder can be read at all: a refused
        // password or no answer ends it here, rather than waiting on every part.
        if (outcome.kind() == HttpOutcome::Kind::Refused ||
            outcome.kind() == HttpOutcome::Kind::TimedOut ||
            outcome.kind() == HttpOutcome::Kind::Failed) {
            // Other failures cost only the disks: after an HTTP 500, for instance, the cameras are
            // still asked for.
            report.notRead = problem;
            report.hdds.clear();
            recorderDone();
            return;
        }
        report.disks = {problem.isEmpty(), problem.isEmpty() ? now : QDateTime(), problem};
        // A successful disk read shows that the recorder took the account, so it is reported here,
        // once per recorder.
        if (problem.isEmpty() && onAccepted)
            onAccepted(report.record, *m_account);
        ask(Step::Cameras);
        return;
    case Step::Cameras:
        if (outcome.finished)
            report.cameraList = client.getCameraInfoList();
        report.cameras = {problem.isEmpty(), problem.isEmpty() ? now : QDateTime(), problem};
        ask(Step::RegStatus);
        return;
    case Step::RegStatus:
        // value(0) gives an empty text if the list is empty. The request named one recorder, so
        // its status is the first entry.
        if (outcome.finished)
            report.regStatus = client.getRegStatusList().value(0);
        // Without a registration status the portal is not asked, and the cloud part counts as not
        // read.
        if (!problem.isEmpty()) {
            report.cloud = {false, {}, problem};
            recorderDone();
            return;
        }
        ask(Step::Portal);
        return;
    case Step::Portal:
        if (outcome.finished) {
            report.portal = client.getCirrovaInfo();
            if (!http::anythingRead(report.portal))
                problem = QStringLiteral("the reply held no portal information");
        }
        // The registration status alone is worth reporting when the portal part is missing.
        report.cloud = {true, now, QString()};
        // Leaves no half-filled portal data beside a part marked as read.
        if (!problem.isEmpty())
            report.portal = {};
        recorderDone();
        return;
    }
}

// Goes through the event loop, so answered() has returned before the next recorder's account is
// fetched or finished() is emitted. An abandon() or start() in between makes the queued call do
// nothing.
void SiteReportGatherer::recorderDone()
{
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == m_generation)
                next();
        },
        Qt::QueuedConnection);
}

} // namespace scoutrel
