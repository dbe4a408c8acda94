/*
 * Takes a command that talks to one recorder over HTTP from its arguments to an exit code.
 * RecorderCommand::start() checks the command line, then finds the recorder and collects the
 * secrets through CommandFrame. session() gives the one HttpSession, whose run() turns the
 * engine's callbacks into a blocking call that returns an HttpOutcome, and the report functions
 * translate that into a message and an exit code. applyFingerprint() has to run before the
 * requests it should govern, since it sets the expected certificate on that same session.
 */
#include "HttpCommandSupport.h"

#include "RecordOutput.h"
#include "Subcommand.h"
#include "config/ProtocolSettings.h"
#include "discovery/DeviceRecord.h"
#include "http/CertificatePins.h"
#include "http/HttpFailureText.h"
#include "support/UtilMethod.h"

#include <QEventLoop>
#include <QTextStream>

namespace scoutrel::cli {

QString httpCommandHelp(bool readsSecondSecret, const QList<ExitCode> &exitCodes)
{
    QString text = QStringLiteral(
        "The recorder is found by a search (as 'scoutrel-cli search' finds it) and asked over "
        "its\nHTTP interface with HTTP Basic credentials. A recorder that is not found is said "
        "before any\npassword is asked.\n\n"
        "Passwords never go on the command line: --password-stdin reads the recorder's password "
        "from\nthe first line of standard input");
    text += readsSecondSecret
                ? QStringLiteral(" and the second secret from the next line; without it, at an\n"
                                 "interactive terminal each is asked for without echo.")
                : QStringLiteral("; without it, at an interactive terminal it is asked for\n"
                                 "without echo, and otherwise the default password is used.");
    // The list of exit codes doubles as the sign that the command claims the recorder, so a
    // changing command without kExitBusy in its list would lack this paragraph.
    if (exitCodes.contains(kExitBusy))
        text += QStringLiteral(
            "\n\nIt changes the recorder, so it first claims it: while another command of this "
            "user\nchanges the same recorder, it says so and ends without sending anything.");
    text += QStringLiteral("\n\nHTTPS certificates are pinned on first use in ");
    text += http::CertificatePins::defaultFilePath();
    text += QStringLiteral(
        ";\na changed certificate is refused ('scoutrel-cli trust MAC --forget' forgets a pin).");
    return text;
}

HttpSession::HttpSession(QString command, const Timing &timing)
    : m_command(std::move(command)), m_run(timing)
{
    HttpConfig &engine = m_run.client();
    // The lambda keeps the this pointer, so the session must stay at one address while the engine
    // lives. With the engine as context object, the connection ends when the engine is destroyed.
    QObject::connect(engine.httpget(), &HttpGet::certificatePinned, &engine,
                     [this](const QString &key, const QByteArray &sha256, bool replacedPin) {
                         QTextStream err(stderr);
                         if (replacedPin)
                             err << m_command << ": the certificate of " << key << ", "
                                 << http::fingerprintText(sha256)
                                 << ", as --fingerprint gave it, now replaces the one pinned in "
                                 << client().pins().filePath() << '\n';
                         else
                             err << m_command << ": first HTTPS contact with " << key
                                 << ": its certificate " << http::fingerprintText(sha256)
                                 << " is now trusted and pinned in " << client().pins().filePath()
                                 << '\n';
                     });
}

// Blocks until the end callback has run. The callbacks capture locals by reference, so returning
// earlier would leave them dangling. Without an onProgress handler, progress reports are answered
// with true.
HttpOutcome HttpSession::run(const std::function<void(HttpConfig &)> &start)
{
    HttpOutcome outcome;
    bool ended = false;
    QEventLoop loop;
    m_run.run(
        start,
        [&](const HttpOutcome &result) {
            outcome = result;
            ended = true;
            loop.quit();
        },
        [this](int hdd, const QString &value) { return !onProgress || onProgress(hdd, value); });
    // The end callback may already have come inside m_run.run(). quit() has no effect on a loop
    // that is not running, so entering exec() then would wait for an end that is past.
    if (!ended)
        loop.exec();
    return outcome;
}

int reportStatus(const QString &command, qint64 status, const QString &what)
{
    // Any 2xx is a success, so 204 gives kExitOk, while 302 or 500 falls through to kExitFailed;
    // only 401 and 404 have codes of their own.
    if (status >= 200 && status < 300)
        return kExitOk;
    QTextStream err(stderr);
    if (status == 401) {
        err << command << ": " << what << " refused the user name or password\n";
        return kExitRefused;
    }
    if (status == 404) {
        err << command << ": " << what << " does not offer this command\n";
        return kExitNotOffered;
    }
    err << command << ": " << what << " answered HTTP " << status << "; nothing was done\n";
    return kExitFailed;
}

int reportHttpError(const QString &command, const HttpError &error, int cmd)
{
    // Parts of an error text can come from the peer.
    QTextStream(stderr) << command << ": " << printable(http::describeFailure(error, cmd)) << '\n';
    // An error code has meaning only within its domain, so both are compared. These two failures
    // count as nothing done rather than as a failed request.
    if (error.domain == http::kRequestErrorDomain &&
        (error.code == http::kInvalidPortalHost || error.code == http::kDiskNotRead))
        return kExitNothingDone;
    return kExitFailed;
}

int reportOutcome(const QString &command, const HttpOutcome &outcome, const QString &peer)
{
    // The order settles which cause is named: a finished run wins, then an HTTP status, where 0
    // means none was recorded, then a stop, which ends without a message.
    if (outcome.finished)
        return kExitOk;
    if (outcome.badStatus)
        return reportStatus(command, outcome.badStatus, peer);
    if (outcome.stopped)
        return kExitNothingDone;
    return reportHttpError(command, outcome.error, outcome.cmd);
}

QString recorderLabel(const TKelvaroReply &record)
{
    const QString name = printable(textField(record.nvrName));
    const QString mac = UtilMethod::macToString(record.mac);
    return name.isEmpty() ? mac : QStringLiteral("%1 (%2)").arg(name, mac);
}

// The base class is built before m_kind exists, so its arguments are taken from kind directly.
RecorderCommand::RecorderCommand(const QString &name, const QString &description,
                                 const RecorderCommandKind &kind)
    : CommandFrame(name, description,
                   Features(OneMac | Credentials | Searches | TimeScale | Verbose) |
                       (kind.json ? Json : Features()),
                   kind.exitCodes, httpCommandHelp(kind.secondSecret, kind.exitCodes)),
      m_kind(kind),
      m_fingerprint(QStringLiteral("fingerprint"),
                    QStringLiteral("The SHA-256 fingerprint the recorder's HTTPS certificate must "
                                   "have (64 hex digits, ':' between pairs allowed); it replaces "
                                   "a pinned one."),
                    QStringLiteral("FP"))
{
    verboseHelp = QStringLiteral("Trace every HTTP request and reply on standard error; passwords "
                                 "never show, and query values only when they are slot, disk or "
                                 "status numbers.");
    if (kind.fingerprint)
        parser.addOption(m_fingerprint);
}

// validate runs after parsing but before the claim, the search and the secrets, so a bad option
// value costs no prompt and no traffic.
std::optional<int> RecorderCommand::start(const QStringList &arguments, const Step &validate,
                                          const Step &moreSecrets)
{
    if (const auto code = parse(arguments))
        return code;
    // With the name a:b and the password c the joined text is a:b:c, which reads as user a with
    // password b:c.
    if (user().contains(u':')) {
        // HTTP Basic joins the user name and the password with ":", so it could not be told
        // where such a name ends.
        return usage(QStringLiteral("--user: a user name with ':' cannot be sent with HTTP Basic "
                                    "authentication"));
    }
    if (validate) {
        if (const auto code = validate())
            return code;
    }
    return findRecorderWithSecrets(QStringLiteral("Password for %1 on the recorder: ").arg(user()),
                                   m_kind.changes, moreSecrets);
}

std::optional<QString> RecorderCommand::readAccountPassword(const QString &mail)
{
    // Called from a moreSecrets step with --password-stdin, this takes the second line of standard
    // input, since the recorder's password has used the first.
    return secret(QStringLiteral("Password of the cloud account %1: ").arg(mail),
                  QStringLiteral("the cloud account's password"));
}

bool RecorderCommand::applyFingerprint()
{
    if (!m_kind.fingerprint || !parser.isSet(m_fingerprint))
        return true;
    const std::optional<QByteArray> sha = http::parseFingerprint(parser.value(m_fingerprint));
    if (!sha) {
        usage(QStringLiteral("--fingerprint takes a SHA-256 fingerprint of 64 hex digits"));
        return false;
    }
    session().client().setExpectedFingerprint(sha);
    return true;
}

HttpSession &RecorderCommand::session()
{
    // Made on first use because timing() is settled only after parse(); later calls return the
    // same object, the one applyFingerprint() has set up.
    if (!m_session)
        m_session = std::make_unique<HttpSession>(command(), timing());
    return *m_session;
}

} // namespace scoutrel::cli
