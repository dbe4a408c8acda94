// scoutrel-cli verify: the apply's credential check from a terminal.
#include "ConfigCommandSupport.h"
#include "Subcommand.h"

#include "config/ProtocolSettings.h"
#include "config/TevoroConfig.h"
#include "config/TevoroConfig15.h"
#include "flow/ApplyFlow.h"
#include "flow/CredentialCheck.h"
#include "platform/SecretWipe.h"
#include "support/UtilMethod.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QTextStream>

namespace scoutrel::cli {

int runVerify(const QStringList &arguments)
{
    const QString command = QStringLiteral("scoutrel-cli verify");
    useTextTable();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Searches for the recorder with the MAC address MAC and asks it whether it takes the\n"
            "credentials, with the configuration client its protocol version calls for. A check\n"
            "that gets no answer is repeated up to five times.\n\n"
            "Only answers that name the recorder's MAC and come from the address it answered the\n"
            "search from count; two such answers that disagree end the check.\n\n"
            "Exit code 0 when the credentials are accepted; 2 also for no answer (Check network\n"
            "Failed), an answer that neither accepts nor refuses (shown with its result code), or\n"
            "answers that disagree; 3 when they are refused (Invalid Username/Password\n"
            "Combination).\n\n") +
        exitCodesHelp({kExitOk, kExitNotFound, kExitFailed, kExitRefused, kExitUsage}) +
        QStringLiteral("\n") +
        credentialsHelp());
    parser.addPositionalArgument(QStringLiteral("MAC"),
                                 QStringLiteral("The recorder's MAC address, aa:bb:cc:dd:ee:ff."));
    const CredentialOptions options;
    options.addTo(parser);

    const MacCommandLine line =
        parseMacCommandLine(parser, arguments, command, QStringLiteral("verify"), options.help);
    if (line.exitCode)
        return *line.exitCode;
    const std::optional<std::array<quint8, 6>> &mac = line.mac;
    QTextStream err(stderr);
    const std::optional<Timing> timing = scaledTiming(parser.value(options.timeScale));
    if (!timing) {
        err << command << ": --time-scale-ms-per-second takes 1 to 1000\n";
        return kExitUsage;
    }
    const std::optional<SearchScope> scope = options.search.read(parser, command);
    if (!scope)
        return kExitUsage;

    const ProtocolSettings &settings = ProtocolSettings::shared();
    Credentials credentials{settings.defaultUserName(), settings.defaultPassword()};
    // Declared before every copy of the password, so it wipes the last one, after them.
    const WipeOnExit<QString> wipePassword(credentials.password);
    if (parser.isSet(options.user))
        credentials.userName = parser.value(options.user);
    const auto readPassword = [&]() -> std::optional<int> {
        bool notUtf8 = false;
        if (parser.isSet(options.passwordStdin)) {
            std::optional<QString> password = readPasswordLine(&notUtf8);
            if (!password) {
                err << command << ": "
                    << unusableLine(notUtf8, QStringLiteral("--password-stdin found no line on "
                                                            "standard input"))
                    << '\n';
                return kExitUsage;
            }
            credentials.password = std::move(*password);
        } else if (stdinIsTerminal()) {
            std::optional<QString> password = promptPassword(
                QStringLiteral("Password for %1: ").arg(credentials.userName), &notUtf8);
            if (!password) {
                if (notUtf8)
                    err << command << ": " << unusableLine(true, QString()) << '\n';
                return kExitUsage;
            }
            credentials.password = std::move(*password);
        }
        return std::nullopt;
    };
    // A terminal is asked only once the search found the recorder; a line of standard input
    // is read before anything is sent.
    const bool prompts = stdinIsTerminal();
    if (!prompts) {
        if (const auto code = readPassword())
            return *code;
    }
    const FoundRecorder found = searchForRecorder(command, *mac, *timing, *scope);
    if (found.status != FoundRecorder::Status::Found)
        return reportNotFound(command, line.macText, found);
    if (prompts) {
        if (const auto code = readPassword())
            return *code;
    }

    if (const auto problem =
            credentialProblem(found.record, credentials.userName, credentials.password)) {
        err << command << ": " << *problem << "; nothing was sent\n";
        return kExitUsage;
    }

    TevoroConfig tevoroConfig(nullptr, *timing);
    TevoroConfig15 tevoroConfig15(nullptr, *timing);
    ConfigClientFor<TevoroConfig> client(tevoroConfig);
    ConfigClientFor<TevoroConfig> client15(tevoroConfig15);
    QEventLoop loop;
    int exitCode = kExitFailed;
    QTextStream out(stdout);
    CredentialCheck check(client, client15, [&](CredentialCheck::Result result, int attempts) {
        switch (result) {
        case CredentialCheck::Result::Accepted:
            out << "Accepted: " << UtilMethod::macToString(found.record.mac) << " takes the "
                << "credentials of " << credentials.userName << '\n';
            exitCode = kExitOk;
            break;
        case CredentialCheck::Result::Refused:
            out << localized(QStringLiteral("Invalid Username/Password Combination")) << '\n';
            exitCode = kExitRefused;
            break;
        case CredentialCheck::Result::NoAnswer:
            // Silence and answers with another result code both end here.
            if (const std::optional<int> code = check.unexpectedResult())
                out << ApplyFlow::unexpectedResultText(*code) << " (" << attempts
                    << " attempts)\n";
            else
                out << localized(QStringLiteral("Check network Failed"))
                    << " (no answer that accepted or refused the credentials in " << attempts
                    << " attempts)\n";
            exitCode = kExitFailed;
            break;
        case CredentialCheck::Result::ConflictingAnswers:
            out << ApplyFlow::conflictingAnswersText() << '\n';
            exitCode = kExitFailed;
            break;
        case CredentialCheck::Result::NetworkError:
            out << localized(QStringLiteral("Check network Failed")) << '\n';
            exitCode = kExitFailed;
            break;
        }
        out.flush();
        loop.quit();
    });
    tevoroConfig.setTheDelegate(&check);
    tevoroConfig15.setTheDelegate(&check);
    check.start(found.record, credentials, found.origin);
    loop.exec();
    return exitCode;
}

}  // namespace scoutrel::cli
