// scoutrel-cli default-check and set-account: no recorder left on its default password.
#include "CommandFrame.h"
#include "ConfigCommandSupport.h"
#include "RecordOutput.h"
#include "SiteSupport.h"
#include "Subcommand.h"
#include "Terminal.h"
#include "config/ProtocolSettings.h"
#include "discovery/DeviceRecord.h"
#include "flow/AccountChange.h"
#include "flow/AccountChangeRun.h"
#include "flow/AccountFile.h"
#include "flow/ClientChoice.h"
#include "flow/DefaultAccountSweep.h"
#include "flow/PasswordGenerator.h"
#include "platform/SecretWipe.h"
#include "support/UtilMethod.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTextStream>

#include <cstring>
#include <unistd.h>

namespace scoutrel::cli {

namespace {

// Recorders asked at once: as many as the plan's default, each lane one exchange at a time.
constexpr int kLanes = 16;

QString nameOf(const TKelvaroReply &record)
{
    const QString name = printable(textField(record.nvrName));
    return name.isEmpty() ? QStringLiteral("-") : name;
}

void showProgress(const char *what, int done, int total)
{
    if (::isatty(STDERR_FILENO) == 1)
        QTextStream(stderr) << '\r' << what << ' ' << done << " of " << total << " recorders"
                            << "\x1b[K" << Qt::flush;
}

void clearProgress()
{
    if (::isatty(STDERR_FILENO) == 1)
        QTextStream(stderr) << "\r\x1b[K" << Qt::flush;
}

// Runs `engine` until it has finished, with its progress at a terminal.
template <typename Engine> void runToEnd(Engine &engine, const char *what)
{
    QEventLoop loop;
    QObject::connect(&engine, &Engine::progress, &engine,
                     [what](int done, int total) { showProgress(what, done, total); });
    QObject::connect(&engine, &Engine::finished, &loop, &QEventLoop::quit);
    engine.start();
    loop.exec();
    clearProgress();
}

// What the check with the default account said of each recorder: true it takes it, false it
// refuses it, none no answer.
QList<std::optional<bool>> checkDefaults(const CommandFrame &frame,
                                         const QList<TKelvaroReply> &records,
                                         const QList<std::optional<ReplyOrigin>> &origins)
{
    DefaultAccountSweep sweep(records, origins, kLanes, protocolClients(frame.timing()));
    runToEnd(sweep, "Checked");
    QList<std::optional<bool>> answers;
    for (const DefaultAccountSweep::Answer answer : sweep.answers()) {
        if (answer == DefaultAccountSweep::Answer::Default)
            answers << true;
        else if (answer == DefaultAccountSweep::Answer::Changed)
            answers << false;
        else
            answers << std::nullopt;
    }
    return answers;
}

} // namespace

int runDefaultCheck(const QStringList &arguments)
{
    CommandFrame frame(
        QStringLiteral("default-check"),
        QStringLiteral(
            "Tells which recorders still accept the default account: a credential check with\n"
            "the protocol settings' default user and password (admin, empty password) against\n"
            "each recorder with a MAC given, or every recorder a search finds, up to %1 at once.\n"
            "Each is shown as default (it takes the default account), changed (it refuses it) or\n"
            "no answer. It changes nothing, and runs only when asked.\n\n"
            "Exit code 0 when every recorder answered; 1 when a MAC given was not found (or no\n"
            "recorder at all); 2 when one did not answer, or the search failed.\n")
            .arg(kLanes),
        CommandFrame::Features(CommandFrame::ManyMacs | CommandFrame::Json |
                               CommandFrame::Searches | CommandFrame::TimeScale),
        {kExitOk, kExitNotFound, kExitFailed, kExitUsage});
    frame.macHelp = QStringLiteral("Recorders to check (default: all found).");
    frame.jsonHelp = QStringLiteral("Print a JSON array of objects with the keys mac, name, ip "
                                    "and defaultAccount (true, false, or null for no answer).");
    if (const auto code = frame.parse(arguments))
        return *code;
    const SiteFound found = findRecorders(frame, frame.macs());
    if (const auto code = found.exitCode)
        return *code;
    int missing = 0;
    QList<TKelvaroReply> targets;
    QList<std::optional<ReplyOrigin>> origins;
    if (frame.macs().isEmpty()) {
        targets = found.search.records;
        origins = found.search.origins;
    } else {
        for (const qsizetype i :
             recordersNamed(frame, found.search.records, frame.macs(), &missing)) {
            targets << found.search.records[i];
            origins << found.search.origins.value(i);
        }
    }
    if (targets.isEmpty()) {
        if (frame.macs().isEmpty())
            frame.fail(kExitNotFound, localized(QStringLiteral("No device found")));
        return kExitNotFound;
    }

    const QList<std::optional<bool>> answers = checkDefaults(frame, targets, origins);
    bool allAnswered = true;
    QJsonArray array;
    QList<QStringList> rows{{QStringLiteral("NAME"), QStringLiteral("IP ADDRESS"),
                             QStringLiteral("MAC"), QStringLiteral("DEFAULT ACCOUNT")}};
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const TKelvaroReply &record = targets[i];
        const std::optional<bool> answer = answers[i];
        allAnswered = allAnswered && answer.has_value();
        array.append(QJsonObject{
            {QStringLiteral("mac"), UtilMethod::macToString(record.mac)},
            {QStringLiteral("name"), textField(record.nvrName)},
            {QStringLiteral("ip"), UtilMethod::ipToString(record.ip)},
            {QStringLiteral("defaultAccount"), answer ? QJsonValue(*answer) : QJsonValue()}});
        rows << QStringList{nameOf(record), UtilMethod::ipToString(record.ip),
                            UtilMethod::macToString(record.mac),
                            !answer   ? QStringLiteral("no answer")
                            : *answer ? QStringLiteral("default")
                                      : QStringLiteral("changed")};
    }
    QTextStream out(stdout);
    if (frame.json())
        frame.printJson(jsonText(QJsonDocument(array)));
    else
        out << alignedTable(rows);
    out.flush();
    if (!allAnswered)
        return kExitFailed;
    return missing > 0 ? kExitNotFound : kExitOk;
}

int runSetAccount(const QStringList &arguments)
{
    const ProtocolSettings &settings = ProtocolSettings::shared();
    CommandFrame frame(
        QStringLiteral("set-account"),
        QStringLiteral(
            "Changes the administrator account of each recorder with a MAC given, or with\n"
            "--all-default of every recorder a search finds that still accepts the default\n"
            "account (as default-check tells), up to %1 at once. For each, the current account\n"
            "is checked first (user --user, default admin), then the change goes out once, then\n"
            "a check with the new account proves it; a recorder that refuses, or whose new\n"
            "account the check does not prove, is reported as such.\n\n"
            "The new user name is --new-user (default: the current one). The new password is\n"
            "either the same for all, from standard input (--new-password-stdin: line 1 the\n"
            "current password, an empty line for the default one, line 2 the new one; at a\n"
            "terminal both are asked, the new one twice), or with --generate a new one for each\n"
            "recorder: %2 characters from the letters and digits without look-alikes\n"
            "(%3), which every recorder's password field takes. Those go only to\n"
            "--out FILE, which must not exist: it is made with mode 0600, as CSV\n"
            "mac,name,ip,user,password, and each row is written to the disk before its change is\n"
            "sent. The passwords are wiped from memory once proved. With --generate the current\n"
            "password is line 1 of standard input with --password-stdin, else asked at a\n"
            "terminal (Enter: the default), else the default.\n\n"
            "Version 1 recorders receive the new password in Base64, which anyone on the local\n"
            "network can read: the command says so and asks before it changes one, or needs\n"
            "--allow-plain (always without a terminal). Version 1.5 recorders cannot take a\n"
            "change of account over the protocol (the request depends on a time they cannot\n"
            "recover, so they refuse it): their current account is checked and they are\n"
            "reported as unsupported; change it on the recorder's web page.\n\n"
            "Nothing secret goes on the command line or into a log.\n\n"
            "Exit code 0 only when every recorder asked was changed and proved; 1 when a MAC\n"
            "given was not found (and the others were changed); 2 otherwise, and when the search\n"
            "failed; 5 when the question about version 1 was not answered yes.\n")
            .arg(kLanes)
            .arg(kGeneratedPasswordLength)
            .arg(QString::fromLatin1(kPasswordAlphabet)),
        CommandFrame::Features(CommandFrame::ManyMacs | CommandFrame::Json |
                               CommandFrame::Credentials | CommandFrame::Searches |
                               CommandFrame::TimeScale),
        {kExitOk, kExitNotFound, kExitFailed, kExitNothingDone, kExitBusy, kExitUsage});
    frame.macHelp = QStringLiteral("Recorders to change (or --all-default).");
    frame.jsonHelp = QStringLiteral("Print a JSON array of objects with the keys mac, name, ip, "
                                    "user (the new one), status (changed, refused, not-proved, "
                                    "unsupported, no-answer, failed) and message.");
    const QCommandLineOption allDefault(
        QStringLiteral("all-default"),
        QStringLiteral("Change every recorder found that still accepts the default account."));
    const QCommandLineOption newUser(
        QStringLiteral("new-user"), QStringLiteral("The new user name (default: the current one)."),
        QStringLiteral("U2"));
    const QCommandLineOption newPasswordStdin(
        QStringLiteral("new-password-stdin"),
        QStringLiteral("Read the current password (line 1, empty: the default) and the new one "
                       "(line 2) from standard input."));
    const QCommandLineOption generate(
        QStringLiteral("generate"),
        QStringLiteral("Give each recorder a new random password, written only to --out."));
    const QCommandLineOption outFile(
        QStringLiteral("out"),
        QStringLiteral("With --generate: the new file (mode 0600) for the new accounts."),
        QStringLiteral("FILE"));
    const QCommandLineOption allowPlain(
        QStringLiteral("allow-plain"),
        QStringLiteral("Change version 1 recorders without asking, although they receive the new "
                       "password in a form anyone on the network can read."));
    frame.parser.addOptions({allDefault, newUser, newPasswordStdin, generate, outFile, allowPlain});
    if (const auto code = frame.parse(arguments))
        return *code;
    const bool everyDefault = frame.parser.isSet(allDefault);
    const bool generated = frame.parser.isSet(generate);
    const bool newFromStdin = frame.parser.isSet(newPasswordStdin);
    if (everyDefault == !frame.macs().isEmpty())
        return frame.usage(QStringLiteral("name the recorders by MAC, or give --all-default"));
    if (generated == newFromStdin)
        return frame.usage(QStringLiteral("give either --new-password-stdin or --generate --out "
                                          "FILE"));
    if (generated != frame.parser.isSet(outFile))
        return frame.usage(QStringLiteral("--generate writes the new passwords to --out FILE, and "
                                          "only it takes --out"));
    const QString nextUser =
        frame.parser.isSet(newUser) ? frame.parser.value(newUser) : frame.user();
    if (nextUser.isEmpty())
        return frame.usage(QStringLiteral("the new user name is empty"));
    const QString outPath = frame.parser.value(outFile);
    if (generated && (QFileInfo::exists(outPath) || QFileInfo(outPath).isSymLink()))
        return frame.usage(
            QStringLiteral("%1 exists already; --out makes a new file").arg(outPath));

    // The secrets: line 1 the current password, line 2 the new one. Read before the search
    // when they come from standard input; asked at a terminal once the recorders are found.
    QString current = settings.defaultPassword();
    QString next;
    const auto wipeSecrets = qScopeGuard([&] {
        wipe(current);
        wipe(next);
    });
    const bool currentFromInput = newFromStdin || frame.passwordFromStdin();
    const auto readSecrets = [&]() -> std::optional<int> {
        bool notUtf8 = false;
        // --all-default changes recorders on the default account: nothing to ask.
        if (currentFromInput || (stdinIsTerminal() && !everyDefault)) {
            std::optional<QString> line =
                stdinIsTerminal()
                    ? promptPassword(QStringLiteral("Current password of %1 (Enter: the "
                                                    "default): ")
                                         .arg(frame.user()),
                                     &notUtf8)
                    : readPasswordLine(&notUtf8);
            if (!line)
                return frame.usage(unusableLine(notUtf8, QStringLiteral("standard input has no "
                                                                        "line for the current "
                                                                        "password")));
            if (!line->isEmpty()) {
                if (everyDefault)
                    return frame.usage(QStringLiteral("--all-default changes the recorders that "
                                                      "take the default account: the current "
                                                      "password line must be empty"));
                wipe(current);
                current = std::move(*line);
            }
        }
        if (!newFromStdin)
            return std::nullopt;
        std::optional<QString> line =
            stdinIsTerminal()
                ? promptPassword(QStringLiteral("New password for %1: ").arg(nextUser), &notUtf8)
                : readPasswordLine(&notUtf8);
        if (!line)
            return frame.usage(unusableLine(notUtf8, QStringLiteral("standard input has no line "
                                                                    "for the new password")));
        next = std::move(*line);
        if (stdinIsTerminal()) {
            std::optional<QString> again =
                promptPassword(QStringLiteral("New password again: "), &notUtf8);
            const bool same = again && *again == next;
            if (again)
                wipe(*again);
            if (!same)
                return frame.usage(QStringLiteral("the two new passwords differ; nothing was "
                                                  "sent"));
        }
        if (next.isEmpty() ||
            (nextUser == settings.defaultUserName() && next == settings.defaultPassword()))
            return frame.usage(QStringLiteral("the new account is the default one; nothing was "
                                              "sent"));
        return std::nullopt;
    };
    if (!stdinIsTerminal()) {
        if (const auto code = readSecrets())
            return *code;
    }

    SiteClaims claims;
    if (!everyDefault) {
        if (const auto code = claims.take(frame, frame.macs()))
            return *code;
    }
    const SiteFound found = findRecorders(frame, frame.macs());
    if (const auto code = found.exitCode)
        return *code;
    int missing = 0;
    int unanswered = 0;
    QList<TKelvaroReply> targets;
    QList<std::optional<ReplyOrigin>> origins;
    if (everyDefault) {
        const QList<std::optional<bool>> answers =
            checkDefaults(frame, found.search.records, found.search.origins);
        for (qsizetype i = 0; i < answers.size(); ++i) {
            if (answers[i].value_or(false)) {
                targets << found.search.records[i];
                origins << found.search.origins.value(i);
            } else if (!answers[i]) {
                frame.warn(QStringLiteral("%1 (%2) did not answer the check with the default "
                                          "account; it is left as it is")
                               .arg(UtilMethod::macToString(found.search.records[i].mac),
                                    nameOf(found.search.records[i])));
                ++unanswered;
            }
        }
        if (targets.isEmpty()) {
            QTextStream(stdout) << "No recorder found accepts the default account.\n";
            return unanswered > 0 ? kExitFailed : kExitOk;
        }
        QList<Mac> macs;
        for (const TKelvaroReply &record : std::as_const(targets)) {
            Mac mac{};
            std::memcpy(mac.data(), record.mac, 6);
            macs << mac;
        }
        if (const auto code = claims.take(frame, macs))
            return *code;
    } else {
        for (const qsizetype i :
             recordersNamed(frame, found.search.records, frame.macs(), &missing)) {
            targets << found.search.records[i];
            origins << found.search.origins.value(i);
        }
        if (targets.isEmpty())
            return kExitNotFound;
    }
    if (stdinIsTerminal()) {
        if (const auto code = readSecrets())
            return *code;
    }

    int plainCount = 0;
    for (const TKelvaroReply &record : std::as_const(targets)) {
        const bool plain = clientKindFor(record) == ClientKind::Version1;
        plainCount += plain ? 1 : 0;
        if (const auto problem = credentialProblem(record, frame.user(), current))
            return frame.usage(UtilMethod::macToString(record.mac) + QStringLiteral(": ") +
                               *problem + QStringLiteral("; nothing was sent"));
        if (const auto problem = credentialProblem(record, nextUser, next))
            return frame.usage(UtilMethod::macToString(record.mac) +
                               QStringLiteral(", the new account: ") + *problem +
                               QStringLiteral("; nothing was sent"));
    }
    if (plainCount > 0 && !frame.parser.isSet(allowPlain)) {
        const QString warning =
            QStringLiteral(
                "%1 of the recorders to change use protocol version 1, which carries the new "
                "password in Base64: anyone on this network can read it")
                .arg(plainCount);
        if (!stdinIsTerminal())
            return frame.usage(warning + QStringLiteral("; give --allow-plain to change them all "
                                                        "the same; nothing was sent"));
        QTextStream err(stderr);
        err << frame.command() << ": " << warning << ".\nChange them all the same? [y/N] "
            << Qt::flush;
        const std::optional<QString> answer = readPasswordLine();
        const QString said = answer.value_or(QString()).trimmed().toLower();
        if (said != QLatin1String("y") && said != QLatin1String("yes")) {
            err << "Nothing was sent.\n";
            return kExitNothingDone;
        }
    }

    std::unique_ptr<AccountFile> accounts;
    if (generated) {
        QString why;
        accounts = AccountFile::create(outPath, &why);
        if (!accounts)
            return frame.usage(why + QStringLiteral("; nothing was sent"));
    }
    AccountChangeRun run(targets, origins, Credentials{frame.user(), current}, nextUser,
                         generated ? std::nullopt : std::optional<QString>(next), accounts.get(),
                         kLanes, protocolClients(frame.timing()));
    wipe(next); // the run holds its own copy, and wipes it
    runToEnd(run, "Changed");
    const int rowsWritten = run.rowsWritten();
    const QList<AccountChange::Result> &results = run.results();
    if (accounts && rowsWritten == 0) {
        // Made for this run and never needed: a new run may use the name again.
        const QString path = accounts->path();
        accounts.reset();
        QFile::remove(path);
    }

    bool allChanged = true;
    QJsonArray array;
    QList<QStringList> rows{{QStringLiteral("NAME"), QStringLiteral("IP ADDRESS"),
                             QStringLiteral("MAC"), QStringLiteral("STATUS"),
                             QStringLiteral("MESSAGE")}};
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const AccountChange::Result &result = results[i];
        QString status;
        switch (result.outcome) {
        case AccountChange::Outcome::Changed:
            status = QStringLiteral("changed");
            break;
        case AccountChange::Outcome::Refused:
        case AccountChange::Outcome::ChangeRefused:
            status = QStringLiteral("refused");
            break;
        case AccountChange::Outcome::NotProved:
            status = QStringLiteral("not-proved");
            break;
        case AccountChange::Outcome::Unsupported:
            status = QStringLiteral("unsupported");
            break;
        case AccountChange::Outcome::NoAnswer:
            status = QStringLiteral("no-answer");
            break;
        case AccountChange::Outcome::Failed:
            status = QStringLiteral("failed");
            break;
        }
        allChanged = allChanged && result.outcome == AccountChange::Outcome::Changed;
        const TKelvaroReply &record = targets[i];
        array.append(QJsonObject{{QStringLiteral("mac"), UtilMethod::macToString(record.mac)},
                                 {QStringLiteral("name"), textField(record.nvrName)},
                                 {QStringLiteral("ip"), UtilMethod::ipToString(record.ip)},
                                 {QStringLiteral("user"), nextUser},
                                 {QStringLiteral("status"), status},
                                 {QStringLiteral("message"), result.message}});
        rows << QStringList{
            nameOf(record), UtilMethod::ipToString(record.ip), UtilMethod::macToString(record.mac),
            status, result.message.isEmpty() ? QStringLiteral("-") : printable(result.message)};
    }
    QTextStream out(stdout);
    if (frame.json())
        frame.printJson(jsonText(QJsonDocument(array)));
    else
        out << alignedTable(rows);
    if (accounts && !frame.json())
        out << "The new accounts are in " << outPath << " (mode 0600).\n";
    out.flush();
    if (!allChanged || unanswered > 0)
        return kExitFailed;
    return missing > 0 ? kExitNotFound : kExitOk;
}

} // namespace scoutrel::cli
