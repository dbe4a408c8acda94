// scoutrel-cli cloud-status, cloud-enable, portal-info, cloud-account and cloud-register: the
// recorders' cloud registration, on the recorders and on the cloud portal they name.
#include "HttpCommandSupport.h"
#include "HttpRecordOutput.h"
#include "RecordOutput.h"
#include "Subcommand.h"

#include "discovery/DeviceRecord.h"
#include "http/ReplyParsers.h"
#include "http/RequestText.h"
#include "support/UtilMethod.h"

#include <ScoutrelVersion.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

#include <cstring>

namespace scoutrel::cli {

namespace {

// One line of cloud-status: what one recorder said, or why it said nothing.
struct RegistrationRow {
    TKelvaroReply record{};
    QString regStatus;
    qint64 httpStatus = 0;
    QString problem;  // empty when the recorder answered 2xx
};

QString statusProblem(qint64 status)
{
    if (status == 404)
        return QStringLiteral("the recorder does not offer this command");
    if (status == 401)
        return QStringLiteral("the recorder refused to answer without credentials");
    return QStringLiteral("the recorder answered HTTP %1").arg(status);
}

const QString kDefaultLanguage = QStringLiteral("en");

// The --email option and the account's password, the second secret of the commands that take
// a cloud account.
struct CloudAccountInput {
    QCommandLineOption email{QStringLiteral("email"),
                             QStringLiteral("The cloud account's e-mail address."),
                             QStringLiteral("E")};
    QString mail;
    std::optional<QString> password;

    std::optional<int> readMail(const RecorderCommand &run)
    {
        mail = run.parser.value(email);
        if (mail.isEmpty()) {
            QTextStream(stderr) << run.command << ": --email is required\n";
            return kExitUsage;
        }
        return std::nullopt;
    }
    std::optional<int> readPassword(RecorderCommand &run)
    {
        password = run.readAccountPassword(mail);
        return password ? std::nullopt : std::optional<int>(kExitUsage);
    }
};

}  // namespace

int runCloudStatus(const QStringList &arguments)
{
    const QString command = QStringLiteral("scoutrel-cli cloud-status");
    useTextTable();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Reads the cloud registration status of the recorders with the MAC addresses given, or "
        "of\nevery recorder a search finds when none is given, one request per recorder in "
        "turn.\nThe status is the recorder's own value (for example 0 off, 1 on), shown as it "
        "stands. A\nrecorder that cannot be reached is reported and the others are still "
        "asked; this request\nneeds no password.\n\n"
        "Exit codes: 0 every recorder answered, 1 a MAC given was not found (or no recorder at "
        "all),\n2 a recorder could not be asked or the search failed, 64 usage error."));
    parser.addPositionalArgument(QStringLiteral("MAC"),
                                 QStringLiteral("Recorders to ask (default: all found)."),
                                 QStringLiteral("[MAC...]"));
    HttpCommandOptions options;
    options.credentials.search.addTo(parser);
    parser.addOptions({options.credentials.timeScale, options.credentials.help, options.json,
                       options.verbose});
    QTextStream err(stderr);
    if (!parser.parse(arguments)) {
        err << command << ": " << parser.errorText() << "\nRun '" << command
            << " --help' for the options.\n";
        return kExitUsage;
    }
    if (parser.isSet(options.credentials.help)) {
        QTextStream(stdout) << parser.helpText().replace(QStringLiteral("[options]"),
                                                         QStringLiteral("cloud-status [options]"));
        return kExitOk;
    }
    QList<std::array<quint8, 6>> wanted;
    for (const QString &text : parser.positionalArguments()) {
        const auto mac = parseMac(text);
        if (!mac) {
            err << command << ": '" << text << "' is not a MAC address (aa:bb:cc:dd:ee:ff)\n";
            return kExitUsage;
        }
        wanted.append(*mac);
    }
    const std::optional<Timing> timing = scaledTiming(parser.value(options.credentials.timeScale));
    if (!timing) {
        err << command << ": --time-scale-ms-per-second takes 1 to 1000\n";
        return kExitUsage;
    }

    const std::optional<SearchScope> scope = options.credentials.search.read(parser, command);
    if (!scope)
        return kExitUsage;

    const SearchResult found = searchAll(command, *timing, *scope, wanted);
    if (found.failed) {
        err << command << ": the search failed: " << printable(found.error.description) << '\n';
        return kExitFailed;
    }
    QList<TKelvaroReply> targets;
    int missing = 0;
    if (wanted.isEmpty()) {
        targets = found.records;
    } else {
        for (const auto &mac : wanted) {
            const auto it = std::find_if(found.records.begin(), found.records.end(),
                                         [&](const TKelvaroReply &r) {
                                             return std::memcmp(r.mac, mac.data(), 6) == 0;
                                         });
            if (it == found.records.end()) {
                err << command << ": no recorder with MAC " << UtilMethod::macToString(mac.data())
                    << " was found\n";
                ++missing;
            } else {
                targets.append(*it);
            }
        }
    }
    if (targets.isEmpty()) {
        if (wanted.isEmpty())
            err << command << ": " << localized(QStringLiteral("No device found")) << '\n';
        return kExitNotFound;
    }

    // One sweep over all; a recorder that fails ends the engine's sweep, so the rest are
    // asked in a new one.
    QList<RegistrationRow> rows;
    for (const TKelvaroReply &r : std::as_const(targets))
        rows.append(RegistrationRow{r, {}, 0, {}});
    HttpSession session(command, *timing, parser.isSet(options.verbose));
    session.setStopOnBadStatus(false);
    int base = 0;
    session.onReply = [&](int, qint64 status) {
        rows[base + session.client().deviceCounter()].httpStatus = status;
    };
    int failures = 0;
    while (base < rows.size()) {
        const QList<TKelvaroReply> rest = targets.mid(base);
        const HttpOutcome outcome = session.run(
            [&](HttpConfig &client) { client.startGetRegStatusWithDeviceList(rest); });
        HttpConfig &client = session.client();
        const QStringList statuses = client.getRegStatusList();
        for (qsizetype i = 0; i < statuses.size(); ++i) {
            RegistrationRow &row = rows[base + int(i)];
            row.regStatus = statuses.at(i);
            if (row.httpStatus < 200 || row.httpStatus >= 300) {
                row.problem = statusProblem(row.httpStatus);
                ++failures;
            }
        }
        if (outcome.finished)
            break;
        const int failed = base + int(statuses.size());
        rows[failed].problem = outcome.error.description;
        ++failures;
        base = failed + 1;
    }

    QTextStream out(stdout);
    if (parser.isSet(options.json)) {
        QJsonArray array;
        for (const RegistrationRow &row : std::as_const(rows)) {
            QJsonObject object{{QStringLiteral("mac"), UtilMethod::macToString(row.record.mac)},
                               {QStringLiteral("name"), textField(row.record.nvrName)},
                               {QStringLiteral("ip"), UtilMethod::ipToString(row.record.ip)},
                               {QStringLiteral("httpPort"),
                                UtilMethod::bytesToInt(row.record.httpPort)}};
            object.insert(QStringLiteral("regStatus"),
                          row.problem.isEmpty() ? QJsonValue(row.regStatus) : QJsonValue());
            object.insert(QStringLiteral("httpStatus"),
                          row.httpStatus ? QJsonValue(row.httpStatus) : QJsonValue());
            object.insert(QStringLiteral("error"),
                          row.problem.isEmpty() ? QJsonValue() : QJsonValue(row.problem));
            array.append(object);
        }
        out << jsonText(QJsonDocument(array));
    } else {
        QList<QStringList> table{{QStringLiteral("MAC"), QStringLiteral("NAME"),
                                  QStringLiteral("IP ADDRESS"), QStringLiteral("REGISTRATION")}};
        for (const RegistrationRow &row : std::as_const(rows)) {
            table.append({UtilMethod::macToString(row.record.mac),
                          printable(textField(row.record.nvrName)),
                          UtilMethod::ipToString(row.record.ip),
                          row.problem.isEmpty() ? printable(row.regStatus)
                                                : QStringLiteral("? (%1)").arg(printable(row.problem))});
        }
        out << alignedTable(table);
    }
    out.flush();
    if (failures)
        return kExitFailed;
    return missing ? kExitNotFound : kExitOk;
}

int runCloudEnable(const QStringList &arguments)
{
    RecorderCommand run(QStringLiteral("cloud-enable"),
                        QStringLiteral("Switches cloud registration on for the recorder with the "
                                       "MAC address MAC."),
                        false, false, false);
    if (const auto code = run.start(arguments))
        return *code;
    const HttpOutcome outcome = run.session().run([&](HttpConfig &client) {
        client.startSetRegistStatus(run.record(), run.user(), run.password());
    });
    if (const int code = reportOutcome(run.command, outcome))
        return code;
    QTextStream(stdout) << "Cloud registration is switched on for " << recorderLabel(run.record())
                        << ".\n";
    return kExitOk;
}

int runPortalInfo(const QStringList &arguments)
{
    RecorderCommand run(QStringLiteral("portal-info"),
                        QStringLiteral("Shows what the recorder with the MAC address MAC says of "
                                       "its cloud portal: status,\naccess, portal_url, "
                                       "portal_number, dfp and model, as the recorder gives them."),
                        true, false, false);
    if (const auto code = run.start(arguments))
        return *code;
    HttpSession &session = run.session();
    const HttpOutcome outcome = session.run([&](HttpConfig &client) {
        client.startGetCirrovaInfo(run.record(), run.user(), run.password());
    });
    if (const int code = reportOutcome(run.command, outcome))
        return code;
    const TCirrovaInfo info = session.client().getCirrovaInfo();
    if (!http::anythingRead(info)) {
        QTextStream(stderr) << run.command << ": " << recorderLabel(run.record())
                            << " answered, but nothing in the reply is portal information this "
                               "tool reads\n";
        return kExitFailed;
    }
    QTextStream out(stdout);
    if (run.json())
        out << jsonText(QJsonDocument(cirrovaToJson(info)));
    else
        out << cirrovaToText(info);
    return kExitOk;
}

int runCloudAccount(const QStringList &arguments)
{
    RecorderCommand run(
        QStringLiteral("cloud-account"),
        QStringLiteral("Stores a cloud account (e-mail and password) on the recorder with the "
                       "MAC address MAC,\nover HTTPS. The account password is a second secret: "
                       "the second line of standard\ninput with --password-stdin, or its own "
                       "prompt."),
        false, true, true);
    CloudAccountInput account;
    run.parser.addOption(account.email);
    if (const auto code = run.start(
            arguments, [&] { return account.readMail(run); },
            [&] { return account.readPassword(run); }))
        return *code;
    const QString &mail = account.mail;
    HttpSession &session = run.session();
    if (!applyFingerprint(run.parser, run.options, session.client(), run.command))
        return kExitUsage;
    const HttpOutcome outcome = session.run([&](HttpConfig &client) {
        client.startSetCirrovaAccount(run.record(), run.user(), run.password(), mail,
                                      *account.password);
    });
    if (const int code = reportOutcome(run.command, outcome))
        return code;
    QTextStream(stdout) << "The cloud account " << printable(mail) << " is stored on "
                        << recorderLabel(run.record()) << ".\n";
    return kExitOk;
}

int runCloudRegister(const QStringList &arguments)
{
    RecorderCommand run(
        QStringLiteral("cloud-register"),
        QStringLiteral(
            "Registers the recorder with the MAC address MAC with a cloud account: reads the "
            "portal's\naddress from the recorder, signs in to the portal (or, with --sign-up, "
            "creates the\naccount), then adds the recorder to the account. The portal speaks "
            "plain HTTP, so the\naccount password and the recorder's password travel to it "
            "unencrypted; its address is\nnamed before anything is sent. The account password is "
            "a second secret: the second line\nof standard input with --password-stdin, or its "
            "own prompt."),
        false, false, true);
    CloudAccountInput account;
    const QCommandLineOption signUp(QStringLiteral("sign-up"),
                                    QStringLiteral("Create the account first (needs --first and "
                                                   "--last)."));
    const QCommandLineOption first(QStringLiteral("first"),
                                   QStringLiteral("First name of a new account."),
                                   QStringLiteral("F"));
    const QCommandLineOption last(QStringLiteral("last"),
                                  QStringLiteral("Last name of a new account."), QStringLiteral("L"));
    const QCommandLineOption wizard(QStringLiteral("wizard-version"),
                                    QStringLiteral("The client version told to the portal "
                                                   "(default: this program's version)."),
                                    QStringLiteral("V"), QStringLiteral(SCOUTREL_VERSION));
    const QCommandLineOption lang(QStringLiteral("lang"),
                                  QStringLiteral("The language code told to the portal "
                                                 "(default: en)."),
                                  QStringLiteral("L"), kDefaultLanguage);
    run.parser.addOptions({account.email, signUp, first, last, wizard, lang});
    QTextStream err(stderr);
    bool newAccount = false;
    const auto validate = [&]() -> std::optional<int> {
        if (const auto code = account.readMail(run))
            return code;
        newAccount = run.parser.isSet(signUp);
        if (newAccount &&
            (run.parser.value(first).isEmpty() || run.parser.value(last).isEmpty())) {
            err << run.command << ": --sign-up needs --first and --last\n";
            return kExitUsage;
        }
        if (!newAccount && (run.parser.isSet(first) || run.parser.isSet(last))) {
            err << run.command << ": --first and --last go with --sign-up\n";
            return kExitUsage;
        }
        return std::nullopt;
    };
    if (const auto code = run.start(arguments, validate, [&] { return account.readPassword(run); }))
        return *code;
    const QString &mail = account.mail;
    const QString &accountPassword = *account.password;

    HttpSession &session = run.session();
    HttpOutcome outcome = session.run([&](HttpConfig &client) {
        client.startGetCirrovaInfo(run.record(), run.user(), run.password());
    });
    if (const int code = reportOutcome(run.command, outcome))
        return code;
    const TCirrovaInfo info = session.client().getCirrovaInfo();
    if (const std::optional<QString> problem = http::portalHostProblem(info.portal_url)) {
        err << run.command << ": the recorder's portal address is refused: " << *problem
            << "; nothing was sent\n";
        return kExitNothingDone;
    }
    const QString portal = printable(*info.portal_url);
    err << run.command << ": the cloud portal is " << portal
        << " (from the recorder); the account password goes to it over plain HTTP\n"
        << Qt::flush;

    const QString wizardVersion = run.parser.value(wizard);
    const QString language = run.parser.value(lang);
    outcome = session.run([&](HttpConfig &client) {
        if (newAccount)
            client.startCirrovaNewAccount(info, wizardVersion, language, mail, accountPassword,
                                          accountPassword, run.parser.value(first),
                                          run.parser.value(last));
        else
            client.startCirrovaSignin(info, wizardVersion, language, mail, accountPassword);
    });
    if (const int code = reportOutcome(run.command, outcome, QStringLiteral("the portal")))
        return code;
    if (!session.client().getCirrovaRespStatus()) {
        err << run.command << ": the portal refused: "
            << printable(session.client().getCirrovaRespKey()) << '\n';
        return kExitRefused;
    }
    const QString key = session.client().getCirrovaRespKey();
    outcome = session.run([&](HttpConfig &client) {
        client.startCirrovaAdd(info, wizardVersion, language, run.password(), key);
    });
    if (const int code = reportOutcome(run.command, outcome, QStringLiteral("the portal")))
        return code;
    if (!session.client().getCirrovaRespStatus()) {
        err << run.command << ": the portal refused to add the recorder: "
            << printable(session.client().getCirrovaRespKey()) << '\n';
        return kExitRefused;
    }
    QTextStream(stdout) << recorderLabel(run.record()) << " is registered with the cloud account "
                        << printable(mail) << " at " << portal << " (portal entry "
                        << printable(session.client().getCirrovaRespKey()) << ").\n";
    return kExitOk;
}

}  // namespace scoutrel::cli
