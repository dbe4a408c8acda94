// scoutrel-cli verify: the apply's credential check from a terminal.
#include "CommandFrame.h"
#include "ConfigCommandSupport.h"
#include "Subcommand.h"
#include "Terminal.h"
#include "config/ProtocolSettings.h"
#include "config/TevoroConfig.h"
#include "config/TevoroConfig15.h"
#include "flow/ApplyFlow.h"
#include "flow/CredentialCheck.h"
#include "flow/LocalNetwork.h"
#include "platform/SecretWipe.h"
#include "support/UtilMethod.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QTextStream>

namespace scoutrel::cli {

// The check is asynchronous: start sends the question, the clients hand replies to check, and its
// callback prints the result, sets the exit code and ends the local event loop that this function
// waits in.
int runVerify(const QStringList &arguments)
{
    CommandFrame frame(
        QStringLiteral("verify"),
        QStringLiteral(
            "Searches for the recorder with the MAC address MAC and asks it whether it takes the\n"
            "credentials, with the configuration client its protocol version calls for. A check\n"
            "that gets no answer is repeated up to five times.\n\n"
            "Only answers that name the recorder's MAC and come from the address it answered the\n"
            "search from count; two such answers that disagree end the check. A recorder found\n"
            "with --target is asked by unicast at that address; when it does not answer, it may\n"
            "take configuration only from its own network.\n\n"
            "Exit code 0 when the credentials are accepted; 2 also for no answer (Check network\n"
            "Failed), an answer that neither accepts nor refuses (shown with its result code), or\n"
            "answers that disagree; 3 when they are refused (Invalid Username/Password\n"
            "Combination).\n"),
        CommandFrame::Features(CommandFrame::OneMac | CommandFrame::Credentials |
                               CommandFrame::Searches | CommandFrame::TimeScale),
        {kExitOk, kExitNotFound, kExitFailed, kExitRefused, kExitUsage}, credentialsHelp());
    if (const auto code = frame.parse(arguments))
        return *code;
    // Finds the recorder and obtains the password together; frame.record() and frame.password()
    // are read after it has succeeded.
    if (const auto code = frame.findRecorderWithSecrets(
            QStringLiteral("Password for %1: ").arg(frame.user()), false))
        return *code;
    // A copy that shares the frame's text: the frame, which outlives it, wipes the password.
    const Credentials credentials{frame.user(), frame.password()};
    // Needs the record found by the search, so it cannot run with the argument checks. It stands
    // before the clients are put to use, which is what makes "nothing was sent" true of the
    // credentials.
    if (const auto problem =
            credentialProblem(frame.record(), credentials.userName, credentials.password))
        return frame.usage(*problem + QStringLiteral("; nothing was sent"));
    const TKelvaroReply &record = frame.record();
    const Timing &timing = frame.timing();

    // Both clients are made because the recorder's protocol version decides which one is used. The
    // order of these locals matters: they are destroyed in reverse, so check goes before the loop,
    // the adapters and the clients it works with.
    TevoroConfig tevoroConfig(nullptr, timing);
    TevoroConfig15 tevoroConfig15(nullptr, timing);
    ConfigClientFor<TevoroConfig> client(tevoroConfig);
    ConfigClientFor<TevoroConfig15> client15(tevoroConfig15);
    QEventLoop loop;
    // Starts as failure, so success has to be set explicitly by an accepted answer.
    int exitCode = kExitFailed;
    QTextStream out(stdout);
    // The callback refers to check inside its own initializer. That works because it is called
    // after start, when check is fully built.
    CredentialCheck check(client, client15, [&](CredentialCheck::Result result, int attempts) {
        switch (result) {
        case CredentialCheck::Result::Accepted:
            out << "Accepted: " << UtilMethod::macToString(record.mac) << " takes the "
                << "credentials of " << credentials.userName << '\n';
            exitCode = kExitOk;
            break;
        case CredentialCheck::Result::Refused:
            out << localized(QStringLiteral("Invalid Username/Password Combination")) << '\n';
            exitCode = kExitRefused;
            break;
        // unexpectedResult separates the two cases: with a code, the recorder did answer and the
        // code is shown; without one, the network failure text is shown with the number of
        // attempts.
        case CredentialCheck::Result::NoAnswer:
            // Silence and answers with another result code both end here.
            if (const std::optional<int> code = check.unexpectedResult())
                out << ApplyFlow::unexpectedResultText(*code) << " (" << attempts << " attempts)\n";
            else
                out << localized(QStringLiteral("Check network Failed"))
                    << " (no answer that accepted or refused the credentials in " << attempts
                    << " attempts)\n";
            // The hint about recorders that take configuration from their own network fits silence
            // alone. One that answered with an odd result code was evidently reachable.
            if (!check.unexpectedResult() && reachedByUnicast(frame.origin()))
                out << unicastUnansweredText() << '\n';
            exitCode = kExitFailed;
            break;
        // Even if one of the answers accepted the credentials, the disagreement gives kExitFailed,
        // not kExitOk or kExitRefused.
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
    // Connected before start, so the first reply already has a receiver. Both clients get the
    // delegate since either may be the one asked.
    tevoroConfig.setTheDelegate(&check);
    tevoroConfig15.setTheDelegate(&check);
    // The origin goes along because answers are held against the address the recorder was found
    // at.
    check.start(record, credentials, frame.origin());
    // Blocks until the callback calls quit; exitCode has been set by then.
    loop.exec();
    return exitCode;
}

} // namespace scoutrel::cli
