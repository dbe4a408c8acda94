// scoutrel-cli cloud-status, cloud-enable, portal-info, cloud-account and cloud-register: the
// recorders' cloud registration, on the recorders and on the cloud portal they name.
#include "CommandHelp.h"
#include "CommandLine.h"
#include "HttpCommandSupport.h"
#include "HttpRecordOutput.h"
#include "RecordOutput.h"
#include "RecorderSearch.h"
#include "SiteSupport.h"
#include "Subcommand.h"
#include "Terminal.h"
#include "discovery/DeviceRecord.h"
#include "flow/ParallelRegStatusSweep.h"
#include "http/HttpFailureText.h"
#include "http/ReplyParsers.h"
#include "http/RequestText.h"
#include "support/UtilMethod.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

#include <ScoutrelVersion.h>
#include <cstring>
#include <unistd.h>

namespace scoutrel::cli {

namespace {

// One line of cloud-status: what one recorder said, or why it said nothing.
struct RegistrationRow {
    TKelvaroReply record{};
    // Has a meaning only while problem is empty; both outputs replace it otherwise.
    QString regStatus;
    // 0 stands for no HTTP status at all, and the JSON output turns it into null.
    qint64 httpStatus = 0;
    QString problem; // empty when the recorder answered 2xx
};

// Words an HTTP status that is not a success; the caller has already sorted out 200 to 299. Any
// status without a sentence of its own, such as 500, is reported by number.
QString statusProblem(qint64 status)
{
    if (status == 404)
        return QStringLiteral("the recorder does not offer this command");
    if (status == 401)
        return QStringLiteral("the recorder refused to answer without credentials");
    return QStringLiteral("the recorder answered HTTP %1").arg(status);
}

const QString kDefaultLanguage = QStringLiteral("en");

// A portal as host and port, to tell whether the portal a recorder names is the one the user
// expects: host names in any case, the port 80 when none is written.
struct PortalAddress {
    // Held in lower case by portalAddress, which is what lets the plain comparison below ignore
    // case.
    QString host;
    int port = 80;
    // Compares host and port as stored, so both sides have to come from portalAddress. "PORTAL"
    // and "portal:80" are then equal, while "portal:8080" differs from both.
    bool operator==(const PortalAddress &) const = default;
};

std::optional<PortalAddress> portalAddress(const QString &text)
{
    // split gives at least one part even for empty text, so first() always has an element; that
    // empty part is then refused as a missing host.
    const QStringList parts = text.split(u':');
    if (parts.size() > 2 || parts.first().isEmpty())
        return std::nullopt;
    for (const QChar c : parts.first()) {
        // isLetterOrNumber also accepts letters of other scripts. The bound on the code value
        // keeps the host to ASCII, so a foreign letter that looks like a Latin one cannot pass.
        if (c.unicode() > 0x7E || !(c.isLetterOrNumber() || c == u'.' || c == u'-'))
            return std::nullopt;
    }
    PortalAddress address{parts.first().toLower(), 80};
    if (parts.size() == 2) {
        const QString &port = parts.at(1);
        // "portal:" is refused rather than read as port 80. With five digits at most the number is
        // 99999 or less, so toInt below cannot overflow and the range test decides.
        if (port.isEmpty() || port.size() > 5)
            return std::nullopt;
        for (const QChar c : port) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        // Leading zeros vanish here: "00080" becomes 80 and equals an address written without a
        // port.
        address.port = port.toInt();
        if (address.port < 1 || address.port > 65535)
            return std::nullopt;
    }
    return address;
}

// The --email option and the account's password, the second secret of the commands that take
// a cloud account.
struct CloudAccountInput {
    // The command has to add this option to its parser before start, or readMail would ask the
    // parser for an option it does not know.
    QCommandLineOption email{QStringLiteral("email"),
                             QStringLiteral("The cloud account's e-mail address."),
                             QStringLiteral("E")};
    QString mail;
    // Empty until readPassword has succeeded. The commands dereference it after start has returned
    // without a code.
    std::optional<QString> password;

    // Gives an exit code to end the command with, or nothing to go on. An option left out and one
    // given an empty value are refused alike, as both read as empty text.
    std::optional<int> readMail(const RecorderCommand &run)
    {
        mail = run.parser.value(email);
        if (mail.isEmpty()) {
            return run.fail(kExitUsage, QStringLiteral("--email is required"));
        }
        return std::nullopt;
    }
    // Passes mail along with the request for the password, so readMail has to have run first. No
    // password ends the command as a usage error.
    std::optional<int> readPassword(RecorderCommand &run)
    {
        password = run.readAccountPassword(mail);
        return password ? std::nullopt : std::optional<int>(kExitUsage);
    }
};

} // namespace

// Works in three steps: a search settles which recorders to ask, a sweep asks them while a local
// event loop waits, and the answers become rows that are printed as JSON or as a table. The exit
// code is worked out last from two separate counts, failures and missing.
int runCloudStatus(const QStringList &arguments)
{
    CommandFrame frame(
        QStringLiteral("cloud-status"),
        QStringLiteral(
            "Reads the cloud registration status of the recorders with the MAC addresses given, "
            "or of\nevery recorder a search finds when none is given, one request per recorder, "
            "up to %1\nrecorders asked at once. The status is the recorder's own value (for "
            "example 0 off, 1 on),\nshown as it stands. A recorder that cannot be reached, or "
            "does not answer, is reported\nand the others are still asked; this request needs no "
            "password. At a terminal, standard\nerror shows how many have been asked.\n\n"
            "The search's warnings (replies lost, a bound reached) go to standard error as "
            "'search'\nprints them. When the search stopped at its bound of recorders or of "
            "time, what it found\nmay be a flood of forged replies: no recorder is asked, and "
            "the exit code is 2.\n\n"
            "The exit code is 0 when every recorder answered, 1 when a MAC given was not found "
            "(or no\nrecorder at all), and 2 when a recorder could not be asked or the search "
            "failed.\n")
            .arg(ParallelRegStatusSweep::kMaxLanes),
        CommandFrame::Features(CommandFrame::ManyMacs | CommandFrame::Searches |
                               CommandFrame::TimeScale | CommandFrame::Json |
                               CommandFrame::Verbose),
        {kExitOk, kExitNotFound, kExitFailed, kExitUsage});
    frame.macHelp = QStringLiteral("Recorders to ask (default: all found).");
    frame.verboseHelp = QStringLiteral("Trace every HTTP request and reply on standard error.");
    if (const auto code = frame.parse(arguments))
        return *code;
    const QString &command = frame.command();
    const QList<Mac> &wanted = frame.macs();
    QTextStream err(stderr);

    const SiteLookup lookup = lookUpRecorders(frame, wanted);
    // Tested before the records are looked at: a lookup with a problem may still carry some, and
    // none of them may be asked.
    if (lookup.problem)
        return frame.fail(kExitFailed, *lookup.problem + QStringLiteral("; no recorder was asked"));
    const SearchResult &found = lookup.search;
    QList<TKelvaroReply> targets;
    int missing = 0;
    if (wanted.isEmpty()) {
        targets = found.records;
    } else {
        // Walking the given addresses rather than the records found puts the targets in the order
        // of the command line and leaves out recorders that were not asked for.
        for (const auto &mac : wanted) {
            const auto it = std::find_if(
                found.records.begin(), found.records.end(),
                [&](const TKelvaroReply &r) { return std::memcmp(r.mac, mac.data(), 6) == 0; });
            if (it == found.records.end()) {
                err << command << ": no recorder with MAC " << UtilMethod::macToString(mac.data())
                    << " was found\n";
                // Only counted, so the recorders that were found are still asked; the count
                // matters again at the exit code.
                ++missing;
            } else {
                targets.append(*it);
            }
        }
    }
    // With addresses given, each missing one has already had its own message above, so the general
    // one is printed only for an open search. Past this point the sweep has at least one target.
    if (targets.isEmpty()) {
        if (wanted.isEmpty())
            err << command << ": " << localized(QStringLiteral("No device found")) << '\n';
        return kExitNotFound;
    }

    ParallelRegStatusSweep sweep(frame.timing());
    // Progress only where a person watches; a script's standard error stays as it was.
    const bool showProgress = ::isatty(STDERR_FILENO) == 1;
    // The function holds err and showProgress by reference; both are declared before the sweep and
    // so outlive it. The carriage return makes each count overwrite the one before, and since no
    // line end follows, the flush is what brings it to the screen.
    QObject::connect(&sweep, &ParallelRegStatusSweep::progress, &sweep, [&](int done, int total) {
        if (showProgress)
            err << "\rAsked " << done << " of " << total << " recorders" << Qt::flush;
    });
    QEventLoop loop;
    // Connected before start, so that the end of the sweep finds its receiver. exec then blocks
    // here while replies are handled, and returns when finished calls quit.
    QObject::connect(&sweep, &ParallelRegStatusSweep::finished, &loop, &QEventLoop::quit);
    sweep.start(targets);
    loop.exec();
    // Goes back to the start of the line and erases to its end, so that the last count does not
    // stay in front of what is printed next.
    if (showProgress)
        err << "\r\x1b[K" << Qt::flush;

    QList<RegistrationRow> rows;
    int failures = 0;
    for (const ParallelRegStatusSweep::Row &asked : sweep.rows()) {
        RegistrationRow row{asked.record, asked.regStatus, asked.httpStatus, {}};
        // An error of the exchange comes first: the HTTP status is judged only without one, as it
        // may be 0 when no reply came. A reply of 204 leaves problem empty; 404 gets the text of
        // statusProblem.
        if (asked.error)
            row.problem = http::describeFailure(*asked.error, kCmdGetRegStatus);
        else if (asked.httpStatus < 200 || asked.httpStatus >= 300)
            row.problem = statusProblem(asked.httpStatus);
        if (!row.problem.isEmpty())
            ++failures;
        // Failed recorders are kept as rows too, so the output accounts for each one asked.
        rows.append(row);
    }

    QTextStream out(stdout);
    if (frame.json()) {
        QJsonArray array;
        // as_const keeps the loop from detaching the Qt list, which a loop over a non-const one
        // could do.
        for (const RegistrationRow &row : std::as_const(rows)) {
            QJsonObject object{
                {QStringLiteral("mac"), UtilMethod::macToString(row.record.mac)},
                {QStringLiteral("name"), textField(row.record.nvrName)},
                {QStringLiteral("ip"), UtilMethod::ipToString(row.record.ip)},
                {QStringLiteral("httpPort"), UtilMethod::bytesToInt(row.record.httpPort)}};
            // null rather than empty text on failure, so a script can tell a recorder that gave an
            // empty status from one that gave none.
            object.insert(QStringLiteral("regStatus"),
                          row.problem.isEmpty() ? QJsonValue(row.regStatus) : QJsonValue());
            object.insert(QStringLiteral("httpStatus"),
                          row.httpStatus ? QJsonValue(row.httpStatus) : QJsonValue());
            object.insert(QStringLiteral("error"),
                          row.problem.isEmpty() ? QJsonValue() : QJsonValue(row.problem));
            array.append(object);
        }
        frame.printJson(jsonText(QJsonDocument(array)));
    } else {
        QList<QStringList> table{{QStringLiteral("MAC"), QStringLiteral("NAME"),
                                  QStringLiteral("IP ADDRESS"), QStringLiteral("REGISTRATION")}};
        for (const RegistrationRow &row : std::as_const(rows)) {
            // Text that comes from the recorder passes through printable before it can reach a
            // terminal; the JSON rows above carry it without that step. A failure takes the status
            // column as "? (reason)", so the table keeps its four columns.
            table.append(
                {UtilMethod::macToString(row.record.mac), printable(textField(row.record.nvrName)),
                 UtilMethod::ipToString(row.record.ip),
                 row.problem.isEmpty() ? printable(row.regStatus)
                                       : QStringLiteral("? (%1)").arg(printable(row.problem))});
        }
        out << alignedTable(table);
    }
    out.flush();
    // A failure outranks a missing recorder: with one address not found and another recorder not
    // answering, the code is kExitFailed.
    if (failures)
        return kExitFailed;
    return missing ? kExitNotFound : kExitOk;
}

// Sends a single request to one recorder. The same frame serves the other commands for one
// recorder: start prepares the run or ends it, the session carries out the request, and
// reportOutcome decides whether there is a result to print.
int runCloudEnable(const QStringList &arguments)
{
    RecorderCommand run(QStringLiteral("cloud-enable"),
                        QStringLiteral("Switches cloud registration on for the recorder with the "
                                       "MAC address MAC."),
                        RecorderCommandKind{false,
                                            false,
                                            false,
                                            true,
                                            {kExitOk, kExitNotFound, kExitFailed, kExitRefused,
                                             kExitNotOffered, kExitBusy, kExitUsage}});
    // Has to come first: the record, user and password used below are what start has settled.
    if (const auto code = run.start(arguments))
        return *code;
    // The function only starts the request; run hands back its outcome, which is why the code
    // after it can go on in plain sequence.
    const HttpOutcome outcome = run.session().run([&](HttpConfig &client) {
        client.startSetRegistStatus(run.record(), run.user(), run.password());
    });
    // Any code other than zero ends the command here, so the success line is never printed after a
    // reported failure.
    if (const int code = reportOutcome(run.command(), outcome))
        return code;
    QTextStream(stdout) << "Cloud registration is switched on for " << recorderLabel(run.record())
                        << ".\n";
    return kExitOk;
}

// Reads the portal information from the recorder and prints it; the portal itself is not
// contacted.
int runPortalInfo(const QStringList &arguments)
{
    RecorderCommand run(QStringLiteral("portal-info"),
                        QStringLiteral("Shows what the recorder with the MAC address MAC says of "
                                       "its cloud portal: status,\naccess, portal_url, "
                                       "portal_number, dfp and model, as the recorder gives them."),
                        RecorderCommandKind{true,
                                            false,
                                            false,
                                            false,
                                            {kExitOk, kExitNotFound, kExitFailed, kExitRefused,
                                             kExitNotOffered, kExitUsage}});
    run.jsonWhenNothing = QByteArrayLiteral("null\n"); // its result is one object
    if (const auto code = run.start(arguments))
        return *code;
    HttpSession &session = run.session();
    const HttpOutcome outcome = session.run([&](HttpConfig &client) {
        client.startGetCirrovaInfo(run.record(), run.user(), run.password());
    });
    if (const int code = reportOutcome(run.command(), outcome))
        return code;
    // The outcome tells only how the exchange went. The parsed reply stays in the session's client
    // and is fetched from there, after run.
    const TCirrovaInfo info = session.client().getCirrovaInfo();
    // A reply in which no known field was read counts as a failure, as an empty result with exit
    // code 0 would look like an answer.
    if (!http::anythingRead(info)) {
        QTextStream(stderr) << run.command() << ": " << recorderLabel(run.record())
                            << " answered, but nothing in the reply is portal information this "
                               "tool reads\n";
        return kExitFailed;
    }
    QTextStream out(stdout);
    if (run.json())
        run.printJson(jsonText(QJsonDocument(cirrovaToJson(info))));
    else
        out << cirrovaToText(info);
    return kExitOk;
}

// Sends the account to the recorder only and does not contact the portal. Two secrets are in play:
// the recorder's password, held by run, and the account's, held by account.
int runCloudAccount(const QStringList &arguments)
{
    RecorderCommand run(
        QStringLiteral("cloud-account"),
        QStringLiteral("Stores a cloud account (e-mail and password) on the recorder with the "
                       "MAC address MAC,\nover HTTPS. The account password is a second secret: "
                       "the second line of standard\ninput with --password-stdin, or its own "
                       "prompt."),
        RecorderCommandKind{false,
                            true,
                            true,
                            true,
                            {kExitOk, kExitNotFound, kExitFailed, kExitRefused, kExitNotOffered,
                             kExitBusy, kExitUsage}});
    CloudAccountInput account;
    run.parser.addOption(account.email);
    // The two functions are steps that start takes in: the first checks the e-mail, the second
    // reads the account's password and needs that e-mail. Either can end the command by giving a
    // code.
    if (const auto code = run.start(
            arguments, [&] { return account.readMail(run); },
            [&] { return account.readPassword(run); }))
        return *code;
    const QString &mail = account.mail;
    HttpSession &session = run.session();
    // Stands before the request because it concerns the connection that the password will travel
    // over; when it fails, nothing has been sent by this function.
    if (!run.applyFingerprint())
        return kExitUsage;
    const HttpOutcome outcome = session.run([&](HttpConfig &client) {
        client.startSetCirrovaAccount(run.record(), run.user(), run.password(), mail,
                                      *account.password);
    });
    if (const int code = reportOutcome(run.command(), outcome))
        return code;
    QTextStream(stdout) << "The cloud account " << printable(mail) << " is stored on "
                        << recorderLabel(run.record()) << ".\n";
    return kExitOk;
}

// Makes up to three requests in one session: the recorder is asked for its portal, the portal
// signs the user in or creates the account, and the portal adds the recorder. Each needs the
// result of the one before. The checks of the portal's address and the user's consent stand
// between the first and the second, and have to stay there, since the second already carries the
// account's password.
int runCloudRegister(const QStringList &arguments)
{
    RecorderCommand run(
        QStringLiteral("cloud-register"),
        QStringLiteral(
            "Registers the recorder with the MAC address MAC with a cloud account: reads the "
            "portal's\naddress from the recorder, signs in to the portal (or, with --sign-up, "
            "creates the\naccount), then adds the recorder to the account. The portal speaks "
            "plain HTTP, so the\naccount's e-mail and password and the recorder's password "
            "travel to it unencrypted.\nBefore anything goes to the portal its address is named "
            "and, at a terminal, the command\nasks whether to send (--yes skips the question; "
            "without a terminal --yes is needed).\n--portal HOST[:PORT] names the portal you "
            "expect: when the recorder names another, nothing\nis sent. No proxy is used for "
            "the portal (nor for any request of this program), whatever\nhttp_proxy says: a "
            "proxy would read the passwords. The account password is a second\nsecret: the "
            "second line of standard input with --password-stdin, or its own prompt."),
        RecorderCommandKind{false,
                            false,
                            true,
                            true,
                            {kExitOk, kExitNotFound, kExitFailed, kExitRefused, kExitNotOffered,
                             kExitNothingDone, kExitBusy, kExitUsage}});
    CloudAccountInput account;
    const QCommandLineOption signUp(QStringLiteral("sign-up"),
                                    QStringLiteral("Create the account first (needs --first and "
                                                   "--last)."));
    const QCommandLineOption first(QStringLiteral("first"),
                                   QStringLiteral("First name of a new account."),
                                   QStringLiteral("F"));
    const QCommandLineOption last(
        QStringLiteral("last"), QStringLiteral("Last name of a new account."), QStringLiteral("L"));
    const QCommandLineOption wizard(QStringLiteral("wizard-version"),
                                    QStringLiteral("The client version told to the portal "
                                                   "(default: this program's version)."),
                                    QStringLiteral("V"), QStringLiteral(SCOUTREL_VERSION));
    const QCommandLineOption lang(QStringLiteral("lang"),
                                  QStringLiteral("The language code told to the portal "
                                                 "(default: en)."),
                                  QStringLiteral("L"), kDefaultLanguage);
    const QCommandLineOption yes(QStringLiteral("yes"),
                                 QStringLiteral("Send to the portal without asking first."));
    const QCommandLineOption portalOption(
        QStringLiteral("portal"),
        QStringLiteral("The portal the recorder must name (host or address, with the port when "
                       "it is not 80); when it names another, nothing is sent."),
        QStringLiteral("HOST[:PORT]"));
    run.parser.addOptions({account.email, signUp, first, last, wizard, lang, yes, portalOption});
    QTextStream err(stderr);
    bool newAccount = false;
    bool confirmed = false;
    std::optional<PortalAddress> expected;
    // Settles what the command line alone can decide and leaves newAccount, expected and confirmed
    // filled for the code after start. It holds them by reference, so they are declared before it.
    const auto validate = [&]() -> std::optional<int> {
        if (const auto code = account.readMail(run))
            return code;
        newAccount = run.parser.isSet(signUp);
        // Looks at the values, so a name given as empty text is refused like one left out.
        if (newAccount && (run.parser.value(first).isEmpty() || run.parser.value(last).isEmpty())) {
            return run.fail(kExitUsage, QStringLiteral("--sign-up needs --first and --last"));
        }
        // Looks at isSet instead: a name without --sign-up is refused even when its value is
        // empty, rather than silently ignored.
        if (!newAccount && (run.parser.isSet(first) || run.parser.isSet(last))) {
            return run.fail(kExitUsage, QStringLiteral("--first and --last go with --sign-up"));
        }
        // Without --portal, expected stays empty, and that is how the later comparison knows to
        // accept whichever portal the recorder names.
        if (run.parser.isSet(portalOption)) {
            expected = portalAddress(run.parser.value(portalOption));
            if (!expected) {
                err << run.command()
                    << ": --portal takes HOST or HOST:PORT (a port from 1 to "
                       "65535), not '"
                    << printable(run.parser.value(portalOption)) << "'\n";
                return kExitUsage;
            }
        }
        confirmed = run.parser.isSet(yes);
        // The question can be put only if standard input is a terminal and is not the source of
        // the passwords. --password-stdin without --yes is therefore refused even at a terminal,
        // and refused here, before the recorder is asked anything.
        if (!confirmed && (!stdinIsTerminal() || run.passwordFromStdin())) {
            err << run.command()
                << ": nothing is sent to the portal without a yes: give --yes "
                   "(with --portal HOST to name the portal you expect), or run "
                   "it at a terminal to be asked\n";
            return kExitUsage;
        }
        return std::nullopt;
    };
    if (const auto code = run.start(arguments, validate, [&] { return account.readPassword(run); }))
        return *code;
    const QString &mail = account.mail;
    const QString &accountPassword = *account.password;

    HttpSession &session = run.session();
    // This request goes to the recorder. Nothing has been sent to the portal yet, so the exits up
    // to the question can truthfully say so.
    HttpOutcome outcome = session.run([&](HttpConfig &client) {
        client.startGetCirrovaInfo(run.record(), run.user(), run.password());
    });
    if (const int code = reportOutcome(run.command(), outcome))
        return code;
    // Kept as a copy, because the same client goes on to run the two portal requests, and both
    // take this information.
    const TCirrovaInfo info = session.client().getCirrovaInfo();
    // Takes the optional address itself and has to run before the dereferences below, which rely
    // on an absent address being reported as a problem here.
    if (const std::optional<QString> problem = http::portalHostProblem(info.portal_url)) {
        err << run.command() << ": the recorder's portal address is refused: " << *problem
            << "; nothing was sent\n";
        return kExitNothingDone;
    }
    const QString portal = printable(*info.portal_url);
    // Compares the parsed forms, so case and a written port 80 make no difference. An address of
    // the recorder that portalAddress cannot read gives an empty value, which never equals a given
    // expectation, so it is refused as well.
    if (expected && portalAddress(*info.portal_url) != expected) {
        err << run.command() << ": the recorder names the portal " << portal << ", not "
            << printable(run.parser.value(portalOption)) << " (--portal); nothing was sent\n";
        return kExitNothingDone;
    }
    // Printed with --yes too, so the destination is on record in each run that gets this far. The
    // flush puts it out before the question or the request.
    err << run.command() << ": the cloud portal is " << portal
        << " (from the recorder); the account's e-mail and password and the recorder's "
           "password go to it over plain HTTP, through no proxy\n"
        << Qt::flush;
    if (!confirmed) {
        err << "Send the account's e-mail and password to the portal " << portal
            << " over plain HTTP? [y/N] " << Qt::flush;
        const std::optional<QString> answer = readPasswordLine();
        // End of input gives no line and becomes empty text, which counts as no. "Yes" and " y "
        // are accepted after trimming and lowering; any other answer, the bare Enter key included,
        // sends nothing.
        const QString said = answer.value_or(QString()).trimmed().toLower();
        if (said != QLatin1String("y") && said != QLatin1String("yes")) {
            err << "Nothing was sent to the portal.\n";
            return kExitNothingDone;
        }
    }

    const QString wizardVersion = run.parser.value(wizard);
    const QString language = run.parser.value(lang);
    // Both branches leave a status and a key in the client, so the code below need not know which
    // one ran. After --sign-up no separate sign-in follows: the key of the new account goes
    // straight into the add request.
    outcome = session.run([&](HttpConfig &client) {
        if (newAccount)
            client.startCirrovaNewAccount(info, wizardVersion, language, mail, accountPassword,
                                          accountPassword, run.parser.value(first),
                                          run.parser.value(last));
        else
            client.startCirrovaSignin(info, wizardVersion, language, mail, accountPassword);
    });
    if (const int code = reportOutcome(run.command(), outcome, QStringLiteral("the portal")))
        return code;
    // A second test beside reportOutcome: that one judges the exchange, this one the portal's own
    // verdict inside a reply that arrived well. On a refusal the key field is printed as the
    // reason.
    if (!session.client().getCirrovaRespStatus()) {
        err << run.command()
            << ": the portal refused: " << printable(session.client().getCirrovaRespKey()) << '\n';
        return kExitRefused;
    }
    // Taken out before the next run, since the reply to the add request puts its own key in the
    // same place.
    const QString key = session.client().getCirrovaRespKey();
    outcome = session.run([&](HttpConfig &client) {
        // Here the recorder's password goes to the portal, not the account's; the key from the
        // step before stands for the account.
        client.startCirrovaAdd(info, wizardVersion, language, run.password(), key);
    });
    if (const int code = reportOutcome(run.command(), outcome, QStringLiteral("the portal")))
        return code;
    // Refused at this point, the step before has already taken effect: an account made with
    // --sign-up exists on the portal, and nothing here removes it.
    if (!session.client().getCirrovaRespStatus()) {
        err << run.command() << ": the portal refused to add the recorder: "
            << printable(session.client().getCirrovaRespKey()) << '\n';
        return kExitRefused;
    }
    // The key read here belongs to the add reply and is shown as the portal entry; it is not the
    // one kept in key above.
    QTextStream(stdout) << recorderLabel(run.record()) << " is registered with the cloud account "
                        << printable(mail) << " at " << portal << " (portal entry "
                        << printable(session.client().getCirrovaRespKey()) << ").\n";
    return kExitOk;
}

} // namespace scoutrel::cli
