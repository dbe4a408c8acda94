#include "flow/HttpCommandRun.h"

namespace scoutrel {

HttpOutcome::Kind HttpOutcome::kind() const
{
    if (abandoned)
        return Kind::Abandoned;
    if (stopped)
        return Kind::Stopped;
    if (finished)
        return Kind::Done;
    if (badStatus == 401)
        return Kind::Refused;
    if (badStatus == 404)
        return Kind::NotOffered;
    if (badStatus)
        return Kind::BadStatus;
    if (error.domain == http::kTrustErrorDomain)
        return Kind::Trust;
    if (error.domain == http::kNetworkErrorDomain &&
        (error.code == http::kTlsHandshakeFailed || error.code == http::kTlsFailed))
        return Kind::Tls;
    if (error.domain == http::kRequestErrorDomain &&
        (error.code == http::kStalled || error.code == http::kDeadline))
        return Kind::TimedOut;
    return Kind::Failed;
}

HttpCommandRun::HttpCommandRun(Timing timing, http::CertificatePins *pins, QObject *parent)
    : QObject(parent), m_client(this, timing, pins)
{
    connect(&m_client, &HttpConfig::replyReceived, this, [this](int cmd, qint64 status, qint64) {
        if (!m_done || (status >= 200 && status < 300) || m_client.statusHandledByCommand(status))
            return;
        m_client.abandonCommand();
        HttpOutcome outcome;
        outcome.cmd = cmd;
        outcome.badStatus = status;
        end(outcome);
    });
}

HttpCommandRun::~HttpCommandRun()
{
    m_done = nullptr;
    m_client.abandonCommand();
}

void HttpCommandRun::run(const Start &start, Done done, Progress progress)
{
    abandon();
    m_done = std::move(done);
    m_progress = std::move(progress);
    // Every end reports on the event loop, so a command that ends inside its start (an empty
    // list) reports after run() returns, as every other does.
    start(m_client);
}

void HttpCommandRun::abandon()
{
    if (!m_done)
        return;
    m_client.abandonCommand();
    HttpOutcome outcome;
    outcome.abandoned = true;
    outcome.cmd = m_client.httpCmd();
    end(outcome);
}

void HttpCommandRun::end(HttpOutcome outcome)
{
    Done done = std::move(m_done);
    m_done = nullptr;
    m_progress = nullptr;
    if (!done)
        return;
    QMetaObject::invokeMethod(
        this, [done = std::move(done), outcome] { done(outcome); }, Qt::QueuedConnection);
}

void HttpCommandRun::onHttpConfigDidFinish(HttpConfig *, int cmd)
{
    HttpOutcome outcome;
    outcome.finished = true;
    outcome.cmd = cmd;
    end(outcome);
}

void HttpCommandRun::onHttpUpdateFormatStatus(HttpConfig *config, int, int hdd,
                                              const QString &format)
{
    if (m_progress && !m_progress(hdd, format)) {
        config->abandonCommand();
        HttpOutcome outcome;
        outcome.stopped = true;
        outcome.cmd = kCmdFormatStatus;
        end(outcome);
    }
}

void HttpCommandRun::onHttpDidError(const HttpError &error)
{
    HttpOutcome outcome;
    outcome.cmd = m_client.httpCmd();
    outcome.error = error;
    end(outcome);
}

} // namespace scoutrel
