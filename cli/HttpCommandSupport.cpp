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

void HttpCommandOptions::addTo(QCommandLineParser &parser, bool withJson,
                               bool withFingerprint) const
{
    credentials.addTo(parser);
    parser.addOption(verbose);
    if (withJson)
        parser.addOption(json);
    if (withFingerprint)
        parser.addOption(fingerprint);
}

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
    if (exitCodes.contains(kExitBusy))
        text += QStringLiteral(
            "\n\nIt changes the recorder, so it first claims it: while another command of this "
            "user\nchanges the same recorder, it says so and ends without sending anything.");
    text += QStringLiteral("\n\n");
    text += exitCodesHelp(exitCodes);
    text += QStringLiteral("\nHTTPS certificates are pinned on first use in ");
    text += http::CertificatePins::defaultFilePath();
    text += QStringLiteral(
        ";\na changed certificate is refused ('scoutrel-cli trust MAC --forget' forgets a pin).");
    return text;
}

std::optional<QString> SecretSource::recorderPassword(const QString &user)
{
    QTextStream err(stderr);
    bool notUtf8 = false;
    if (m_fromStdin) {
        const std::optional<QString> line = readPasswordLine(&notUtf8);
        if (!line)
            err << m_command << ": "
                << unusableLine(notUtf8, QStringLiteral("--password-stdin found no line on "
                                                        "standard input"))
                << '\n';
        return line;
    }
    if (stdinIsTerminal()) {
        const std::optional<QString> typed = promptPassword(
            QStringLiteral("Password for %1 on the recorder: ").arg(user), &notUtf8);
        if (!typed)
            err << m_command << ": " << unusableLine(notUtf8, QStringLiteral("no password given"))
                << '\n';
        return typed;
    }
    return ProtocolSettings::shared().defaultPassword();
}

std::optional<QString> SecretSource::required(const QString &prompt, const QString &what,
                                              const QString &option)
{
    QTextStream err(stderr);
    bool notUtf8 = false;
    if (m_fromStdin && !stdinIsTerminal()) {
        const std::optional<QString> line = readPasswordLine(&notUtf8);
        if (!line)
            err << m_command << ": "
                << unusableLine(notUtf8, QStringLiteral("standard input has no line for ") + what)
                << '\n';
        return line;
    }
    if (!m_fromStdin && !stdinIsTerminal()) {
        err << m_command << ": " << what << " is needed: give it on standard input with "
            << option << "\n";
        return std::nullopt;
    }
    const std::optional<QString> typed = promptPassword(prompt, &notUtf8);
    if (!typed)
        err << m_command << ": " << unusableLine(notUtf8, QStringLiteral("no ") + what +
                                                              QStringLiteral(" given"))
            << '\n';
    return typed;
}

QString userName(const QCommandLineParser &parser, const HttpCommandOptions &options)
{
    if (parser.isSet(options.credentials.user))
        return parser.value(options.credentials.user);
    return ProtocolSettings::shared().defaultUserName();
}

void traceHttp(HttpConfig *client)
{
    QObject::connect(client->httpget(), &HttpGet::requestStarted, client,
                     [](const QString &method, const QString &url) {
                         QTextStream(stderr) << "> " << method << ' ' << printable(url) << "  (at "
                                             << millisecondsSinceStart() << " ms)\n";
                     });
    QObject::connect(client, &HttpConfig::replyReceived, client,
                     [](int cmd, qint64 status, qint64 bytes) {
                         QTextStream(stderr) << "< HTTP " << status << ", " << bytes
                                             << " bytes (command " << cmd << ")\n";
                     });
}

HttpSession::HttpSession(QString command, const Timing &timing, bool verbose)
    : m_command(std::move(command)), m_client(this, timing)
{
    HttpGet *transport = m_client.httpget();
    if (verbose)
        traceHttp(&m_client);
    QObject::connect(&m_client, &HttpConfig::replyReceived, &m_client,
                     [this](int, qint64 status, qint64) {
                         if (m_running && (status < 200 || status >= 300) &&
                             !m_client.statusHandledByCommand(status)) {
                             m_client.abandonCommand();
                             m_outcome.badStatus = status;
                             end();
                         }
                     });
    QObject::connect(transport, &HttpGet::certificatePinned, &m_client,
                     [this](const QString &key, const QByteArray &sha256, bool replacedPin) {
                         QTextStream err(stderr);
                         if (replacedPin)
                             err << m_command << ": the certificate of " << key << ", "
                                 << http::fingerprintText(sha256)
                                 << ", as --fingerprint gave it, now replaces the one pinned in "
                                 << m_client.pins().filePath() << '\n';
                         else
                             err << m_command << ": first HTTPS contact with " << key
                                 << ": its certificate " << http::fingerprintText(sha256)
                                 << " is now trusted and pinned in "
                                 << m_client.pins().filePath() << '\n';
                     });
}

HttpOutcome HttpSession::run(const std::function<void(HttpConfig &)> &start)
{
    m_outcome = HttpOutcome{};
    m_running = true;
    QEventLoop loop;
    m_quit = [&loop] { loop.quit(); };
    start(m_client);
    if (m_running)
        loop.exec();
    m_quit = nullptr;
    return m_outcome;
}

void HttpSession::end()
{
    m_running = false;
    if (m_quit)
        m_quit();
}

void HttpSession::onHttpConfigDidFinish(HttpConfig *, int cmd)
{
    m_outcome.finished = true;
    m_outcome.cmd = cmd;
    end();
}

void HttpSession::onHttpUpdateFormatStatus(HttpConfig *config, int, int hdd, const QString &format)
{
    if (onProgress && !onProgress(hdd, format)) {
        config->abandonCommand();
        m_outcome.stopped = true;
        end();
    }
}

void HttpSession::onHttpDidError(const HttpError &error)
{
    m_outcome.finished = false;
    m_outcome.cmd = m_client.httpCmd();
    m_outcome.error = error;
    end();
}

bool applyFingerprint(const QCommandLineParser &parser, const HttpCommandOptions &options,
                      HttpConfig &client, const QString &command)
{
    if (!parser.isSet(options.fingerprint))
        return true;
    const std::optional<QByteArray> sha = http::parseFingerprint(parser.value(options.fingerprint));
    if (!sha) {
        QTextStream(stderr) << command
                            << ": --fingerprint takes a SHA-256 fingerprint of 64 hex digits\n";
        return false;
    }
    client.setExpectedFingerprint(sha);
    return true;
}

int reportStatus(const QString &command, qint64 status, const QString &what)
{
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
    if (error.domain == http::kRequestErrorDomain &&
        (error.code == http::kInvalidPortalHost || error.code == http::kDiskNotRead))
        return kExitNothingDone;
    return kExitFailed;
}

int reportOutcome(const QString &command, const HttpOutcome &outcome, const QString &peer)
{
    if (outcome.finished)
        return kExitOk;
    if (outcome.badStatus)
        return reportStatus(command, outcome.badStatus, peer);
    if (outcome.stopped)
        return kExitNothingDone;
    return reportHttpError(command, outcome.error, outcome.cmd);
}

RecorderLookup findRecorder(const QString &command, const MacCommandLine &line,
                            const SearchScope &scope, const Timing &timing)
{
    RecorderLookup lookup;
    const FoundRecorder found = searchForRecorder(command, *line.mac, timing, scope);
    if (found.status != FoundRecorder::Status::Found) {
        lookup.exitCode = reportNotFound(command, line.macText, found);
        return lookup;
    }
    lookup.record = found.record;
    return lookup;
}

QString recorderLabel(const TKelvaroReply &record)
{
    const QString name = printable(textField(record.nvrName));
    const QString mac = UtilMethod::macToString(record.mac);
    return name.isEmpty() ? mac : QStringLiteral("%1 (%2)").arg(name, mac);
}

RecorderCommand::RecorderCommand(const QString &name, const QString &description,
                                 const RecorderCommandKind &kind)
    : command(QStringLiteral("scoutrel-cli ") + name), m_name(name), m_changes(kind.changes)
{
    useTextTable();
    parser.setApplicationDescription(description + QStringLiteral("\n\n") +
                                     httpCommandHelp(kind.secondSecret, kind.exitCodes));
    parser.addPositionalArgument(QStringLiteral("MAC"),
                                 QStringLiteral("The recorder's MAC address, aa:bb:cc:dd:ee:ff."));
    options.addTo(parser, kind.json, kind.fingerprint);
}

std::optional<int> RecorderCommand::start(const QStringList &arguments, const Step &validate,
                                          const Step &moreSecrets)
{
    if (const auto code = parse(arguments))
        return code;
    if (validate) {
        if (const auto code = validate())
            return code;
    }
    const auto readSecrets = [&]() -> std::optional<int> {
        if (const auto code = readRecorderPassword())
            return code;
        if (moreSecrets)
            return moreSecrets();
        return std::nullopt;
    };
    // Only a terminal is asked. Without one the secrets are lines of standard input (or the
    // default), read before anything is sent, so a missing line is a usage error at once.
    const bool prompts = stdinIsTerminal();
    if (!prompts) {
        if (const auto code = readSecrets())
            return code;
    }
    if (m_changes) {
        if (const auto code = claimRecorder(command, *m_line.mac, &m_lock))
            return code;
    }
    if (const auto code = findRecorder())
        return code;
    if (prompts)
        return readSecrets();
    return std::nullopt;
}

std::optional<QString> RecorderCommand::readAccountPassword(const QString &mail)
{
    return m_secrets->required(QStringLiteral("Password of the cloud account %1: ").arg(mail),
                               QStringLiteral("the cloud account's password"));
}

std::optional<int> RecorderCommand::parse(const QStringList &arguments)
{
    m_line = parseMacCommandLine(parser, arguments, command, m_name, options.credentials.help);
    if (m_line.exitCode)
        return m_line.exitCode;
    const std::optional<Timing> timing = scaledTiming(parser.value(options.credentials.timeScale));
    if (!timing) {
        QTextStream(stderr) << command << ": --time-scale-ms-per-second takes 1 to 1000\n";
        return kExitUsage;
    }
    m_timing = *timing;
    const std::optional<SearchScope> scope = options.credentials.search.read(parser, command);
    if (!scope)
        return kExitUsage;
    m_scope = *scope;
    m_user = userName(parser, options);
    if (m_user.contains(u':')) {
        // HTTP Basic joins the user name and the password with ":", so it could not be told
        // where such a name ends.
        QTextStream(stderr) << command
                            << ": --user: a user name with ':' cannot be sent with HTTP Basic "
                               "authentication\n";
        return kExitUsage;
    }
    m_secrets = std::make_unique<SecretSource>(command,
                                               parser.isSet(options.credentials.passwordStdin));
    return std::nullopt;
}

std::optional<int> RecorderCommand::readRecorderPassword()
{
    const std::optional<QString> password = m_secrets->recorderPassword(m_user);
    if (!password)
        return kExitUsage;
    m_password = *password;
    return std::nullopt;
}

std::optional<int> RecorderCommand::findRecorder()
{
    const RecorderLookup lookup = cli::findRecorder(command, m_line, m_scope, m_timing);
    if (!lookup.record)
        return lookup.exitCode;
    m_record = *lookup.record;
    return std::nullopt;
}

HttpSession &RecorderCommand::session()
{
    if (!m_session)
        m_session = std::make_unique<HttpSession>(command, m_timing, parser.isSet(options.verbose));
    return *m_session;
}

}  // namespace scoutrel::cli
