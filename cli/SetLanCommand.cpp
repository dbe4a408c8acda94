// scoutrel-cli set-lan: the window's apply from a terminal, through the same ApplyFlow.
#include "CommandFrame.h"
#include "CommandLine.h"
#include "ConfigCommandSupport.h"
#include "RecordOutput.h"
#include "RecorderSearch.h"
#include "Subcommand.h"
#include "Terminal.h"
#include "config/ProtocolSettings.h"
#include "config/TevoroConfig.h"
#include "config/TevoroConfig15.h"
#include "flow/AddressRules.h"
#include "flow/ApplyFlow.h"
#include "flow/ApplyOutcome.h"
#include "flow/LocalNetwork.h"
#include "flow/NewSettings.h"
#include "platform/HostInterfaces.h"
#include "platform/SecretWipe.h"
#include "support/UtilMethod.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QTextStream>

#include <cstring>
#include <unistd.h>

namespace scoutrel::cli {

namespace {

// Prompts on a terminal, this many in all, before a refusal ends the command.
constexpr int kMaxPrompts = 3;

// The front of the apply on a terminal: the credential questions are answered from what the
// command was given or by a prompt; every end of the apply ends the event loop with its code.
class TerminalFront : public ApplyFlowFront {
public:
    // The loop is held by reference and so has to outlive the front; runSetLan() declares it just
    // before.
    TerminalFront(QEventLoop &loop, const QString &command) : m_loop(loop), m_command(command) {}
    // The front outlives the apply, so its copy of the given password is the last one.
    ~TerminalFront() override
    {
        // The optional stays empty unless --password-stdin supplied a line, so only then is there
        // a password to wipe.
        if (givenPassword)
            wipe(*givenPassword);
    }

    // Set after construction, because ApplyFlow takes the front in its own constructor. The
    // callbacks use it without a null check, so runSetLan() fills it in before it calls btApply().
    ApplyFlow *flow = nullptr;
    QString userName;
    std::optional<QString> givenPassword; // from --password-stdin
    // True when --password-stdin was not given and standard input is a terminal. While it is
    // false, the first call of prompt() goes straight to the refusal.
    bool mayPrompt = false;
    bool wait = false;
    std::array<quint8, 6> mac{};
    TKelvaroReply recorder{}; // as the search found it
    Timing timing;
    // The scope of the first search, kept so that searchAgain() looks in the same place, with the
    // new fixed address added when targets were given.
    SearchScope scope;
    // Starts as a failure, so a loop that stopped without end() would not be reported as success.
    int exitCode = kExitFailed;

    void showAddressError(const QString &key, const QString &text) override
    {
        (void)key;
        err() << m_command << ": " << text << '\n' << Qt::flush;
    }
    void showCountdown(const QString &text) override
    {
        if (!wait)
            return;
        // On a terminal one line is rewritten in place: the carriage return goes back to the first
        // column and the escape sequence erases what is left of a longer old text, as when 10
        // becomes 9. Redirected output gets a line per call instead, free of control characters.
        if (m_progressOnTerminal)
            out() << '\r' << text << "\x1b[K" << Qt::flush;
        else
            out() << text << '\n' << Qt::flush;
    }
    void clearWarning() override
    {
        // Only the rewritten terminal line can be taken back; lines already written to a file or
        // pipe stay.
        if (wait && m_progressOnTerminal)
            out() << "\r\x1b[K" << Qt::flush;
    }
    void askFirstCredentials() override
    {
        // The given password is handed over once and does not count against kMaxPrompts. The flag
        // is set before the call into the flow, so a later request for credentials cannot send the
        // same line again.
        if (givenPassword && !m_givenUsed) {
            m_givenUsed = true;
            flow->passInformation(userName, *givenPassword);
            return;
        }
        prompt(QString());
    }
    void askCredentialsAgain() override
    {
        // With --password-stdin no prompt is allowed, so prompt() prints this text, cancels the
        // apply and ends with kExitRefused.
        prompt(localized(QStringLiteral("Invalid Username/Password Combination")));
    }
    void showNetworkError() override
    {
        out() << localized(QStringLiteral("Check network Failed")) << '\n';
        // The extra line needs both conditions: the check went unanswered, and the recorder was
        // reached by unicast. Any other network error gets the plain message alone.
        if (flow->checkUnanswered() && reachedByUnicast(flow->selectedOrigin()))
            out() << unicastUnansweredText() << '\n';
        out().flush();
        end(kExitFailed);
    }
    void showSettingsRefused() override
    {
        out() << localized(QStringLiteral("Settings refused")) << '\n' << Qt::flush;
        end(kExitRefused);
    }
    void showNothingSent() override
    {
        // The countdown may still stand on the terminal line; unless it is erased first, the error
        // would be written onto the end of it.
        clearWarning();
        err() << m_command << ": " << localized(QStringLiteral("Settings not sent")) << '\n'
              << Qt::flush;
        end(kExitFailed);
    }
    void showAnswerNotTaken(const QString &reason) override
    {
        out() << reason << '\n' << Qt::flush;
        end(kExitFailed);
    }
    void settingsAccepted() override
    {
        out() << "The recorder accepted the new settings; it restarts its network.\n" << Qt::flush;
        // With --wait acceptance is not the end: the loop keeps running until searchAgain() has
        // looked for the recorder and chosen the exit code.
        if (!wait)
            end(kExitOk);
    }
    void showSettingsUnanswered() override
    {
        clearWarning();
        err() << m_command << ": the recorder did not answer the new settings (no answer, or "
              << "one cut short); it may have taken them and be restarting its network\n"
              << Qt::flush;
        if (wait)
            return; // the countdown goes on, and the search after it says where it is
        err() << m_command << ": to see where it is, run 'scoutrel-cli search' once it has had "
              << "time to restart (--wait does that)\n"
              << Qt::flush;
        // Without --wait there is no later search to settle whether the settings took, so the
        // command reports a failure.
        end(kExitFailed);
    }
    // Looks for the same MAC once more and gives applyOutcome() the old record, the settings sent
    // and what was found, then turns the result into one exit code. Each path finishes through
    // end(), which lets runSetLan() return.
    void searchAgain() override
    {
        out() << "Searching again...\n" << Qt::flush;
        const bool unanswered = flow->settingsUnanswered();
        const std::optional<TKelvaroReply> &sent = flow->newNvr();
        // A search of given addresses looks at the new fixed address as well.
        SearchScope again = scope;
        // An empty target list means a broadcast search and has to stay empty, since adding one
        // address would make it a search of that address alone. With DHCP the new address is not
        // known in advance, so there is nothing to add.
        if (!again.targets.isEmpty() && sent && sent->dhcp != 1) {
            const quint32 now = quint32(sent->ip[0]) << 24 | quint32(sent->ip[1]) << 16 |
                                quint32(sent->ip[2]) << 8 | quint32(sent->ip[3]);
            if (!again.targets.contains(now))
                again.targets.append(now);
        }
        const FoundRecorder found = searchForRecorder(m_command, mac, timing, again);
        // Anything but a found recorder is passed as an empty list. The reasons for finding none
        // are told apart afterwards by found.status.
        const ApplyOutcome outcome =
            applyOutcome(recorder, sent, unanswered,
                         found.status == FoundRecorder::Status::Found ? QList{found.record}
                                                                      : QList<TKelvaroReply>{});
        if (outcome.kind == ApplyOutcome::Kind::NotFound) {
            // This case needs both an unanswered request and a search that ran but found nothing.
            // If the settings had been accepted, or the search ended with another status,
            // reportNotFound() supplies the message and the code.
            if (unanswered && found.status == FoundRecorder::Status::NotFound) {
                err() << m_command << ": the recorder did not answer the new settings, nor the "
                      << "search after them: it may have taken an address this computer cannot "
                      << "reach, or still be restarting\n"
                      << Qt::flush;
                end(kExitFailed);
                return;
            }
            end(reportNotFound(m_command, UtilMethod::macToString(mac.data()), found));
            return;
        }
        // With the interface it answered on now: after a change of address that may be another.
        out() << recordsToTable({found.record}, [&found](const TKelvaroReply &) {
            return found.origin;
        }) << Qt::flush;
        const QString now = UtilMethod::ipToString(found.record.ip);
        if (!outcome.took()) {
            err() << m_command << ": the recorder answers at " << now
                  << (found.record.dhcp == 1 ? " by DHCP" : " as a fixed address") << ", not "
                  << (sent->dhcp == 1 ? QStringLiteral("by DHCP")
                                      : QStringLiteral("at ") + UtilMethod::ipToString(sent->ip))
                  << ": the new settings did not take"
                  << (outcome.unanswered ? " (the settings request went unanswered)" : "") << '\n'
                  << Qt::flush;
            // The code depends on the request: accepted settings that are not in effect give
            // kExitNotFound, while a request that also went unanswered gives kExitFailed.
            end(outcome.unanswered ? kExitFailed : kExitNotFound);
            return;
        }
        // The search has settled what the missing answer left open, so this path still ends with
        // kExitOk.
        if (outcome.unanswered)
            out() << "The settings request went unanswered, but the recorder took the new "
                  << "settings.\n";
        out() << "Found at " << now << ".\n" << Qt::flush;
        end(kExitOk);
    }

private:
    // Asks for a password and passes it to the flow, or ends the command when no further prompt is
    // allowed. The refusal text, if there is one, is printed first, so it appears even when no
    // prompt follows.
    void prompt(const QString &refusal)
    {
        if (!refusal.isEmpty())
            err() << refusal << '\n' << Qt::flush;
        // The count is compared before it is raised: with a limit of 3, the calls that find 0, 1
        // and 2 ask, and the one that finds 3 refuses.
        if (!mayPrompt || m_prompts >= kMaxPrompts) {
            refuse();
            return;
        }
        ++m_prompts;
        // Blocks; the apply has paused its countdown meanwhile.
        bool notUtf8 = false;
        std::optional<QString> password =
            promptPassword(QStringLiteral("Password for %1: ").arg(userName), &notUtf8);
        // No password came back, so there is nothing to check or send. Input that was not UTF-8
        // gets its own explanation before the command ends as refused.
        if (!password) {
            if (notUtf8)
                err() << m_command << ": " << unusableLine(true, QString()) << '\n' << Qt::flush;
            refuse();
            return;
        }
        const WipeOnExit<QString> wipePassword(*password);
        // A password that cannot be used is caught here and not passed to the flow, but it has
        // used up one prompt. One unusable entry and two refused ones therefore exhaust the three.
        // The limit also bounds this recursion.
        if (const auto problem = credentialProblem(recorder, userName, *password)) {
            err() << m_command << ": " << *problem << '\n' << Qt::flush;
            prompt(QString());
            return;
        }
        flow->passInformation(userName, *password);
    }
    void refuse()
    {
        out() << localized(QStringLiteral("Invalid Username/Password Combination")) << '\n'
              << Qt::flush;
        // The flow is told of the cancellation before the loop is asked to stop, so the apply does
        // not go on waiting for credentials.
        flow->onCancelClicked();
        end(kExitRefused);
    }
    void end(int code)
    {
        // The code is kept in the field as well as given to the loop, because runSetLan() returns
        // the field and ignores the result of exec().
        exitCode = code;
        m_loop.exit(code);
    }
    static QTextStream &out()
    {
        // One stream serves all callbacks, so their text stays in order in a single buffer.
        // QTextStream buffers, hence the flush after each message.
        static QTextStream stream(stdout);
        return stream;
    }
    static QTextStream &err()
    {
        static QTextStream stream(stderr);
        return stream;
    }

    QEventLoop &m_loop;
    QString m_command;
    bool m_givenUsed = false;
    int m_prompts = 0;
    // Tests standard output, where the countdown goes. It is independent of mayPrompt, which
    // depends on standard input: with output sent to a file the command can still prompt.
    bool m_progressOnTerminal = ::isatty(STDOUT_FILENO) == 1;
};

} // namespace

// Checks the options before touching the network, then claims the recorder, searches for it and
// hands its record to ApplyFlow. From there the callbacks of TerminalFront drive the command until
// one of them ends the event loop. A return before the apply starts sends no settings.
int runSetLan(const QStringList &arguments)
{
    CommandFrame frame(
        QStringLiteral("set-lan"),
        QStringLiteral(
            "Changes the LAN settings of the recorder with the MAC address MAC, as the window's\n"
            "Apply does: the addresses are checked (IP 1-254.0-254.0-254.1-254, netmask 0-255 "
            "each,\n"
            "gateway 0-254 each), the default credentials are tried first and then the given\n"
            "password (a check without an answer is repeated up to five times), the new settings\n"
            "are sent with the client the recorder's protocol version calls for, and the recorder\n"
            "restarts its network. DHCP for a recorder that already uses DHCP does nothing.\n"
            "With --wait the 40 s countdown is shown and the recorder is searched for again.\n"
            "When the recorder refuses a password typed at a terminal prompt, the prompt comes\n"
            "again, three prompts in all; without a terminal a refusal ends the command.\n"
            "As in the window, every credential check names the user admin; --user names the\n"
            "user of the settings request once the default credentials were refused.\n\n"
            "When the settings request gets no answer (or one cut short), the recorder may still\n"
            "have taken the settings: with --wait the countdown goes on and the search after it\n"
            "says where the recorder is now and whether it has the new settings.\n"
            "Answers count only when they name the recorder's MAC and come from the address it\n"
            "answered the search from; version 1 requests leave by the interface it answered on.\n"
            "Requests name the recorder by its MAC and go by broadcast, so --free-address moves a\n"
            "recorder outside this computer's network (a factory address, say) into it without\n"
            "touching this computer's address. A recorder found with --target is sent to by\n"
            "unicast at that address, and searched for again at its new address too; when it\n"
            "does not answer, it may take configuration only from its own network.\n\n"
            "It changes the recorder, so it first claims it: while another command of this user\n"
            "changes the same recorder, it says so and ends without sending anything.\n\n"
            "Exit code 0 also when there is nothing to do, and with --wait when an unanswered\n"
            "request took; 1 also when, with --wait, the recorder is not found again at its new\n"
            "address; 2 for no answer or a network failure (Check network Failed; with --wait, an\n"
            "unanswered settings request that did not take or after which the recorder was not\n"
            "found), an answer that neither accepts nor refuses (shown with its result code), or\n"
            "answers in the recorder's name that disagree; 3 for credentials or settings refused\n"
            "(Invalid Username/Password Combination); 64 also for an invalid address.\n"),
        CommandFrame::Features(CommandFrame::OneMac | CommandFrame::Credentials |
                               CommandFrame::Searches | CommandFrame::TimeScale),
        {kExitOk, kExitNotFound, kExitFailed, kExitRefused, kExitBusy, kExitUsage},
        credentialsHelp());
    QCommandLineParser &parser = frame.parser;
    const QString &command = frame.command();
    const QCommandLineOption dhcp(QStringLiteral("dhcp"),
                                  QStringLiteral("The recorder takes its address by DHCP."));
    const QCommandLineOption ip(QStringLiteral("ip"), QStringLiteral("Fixed IPv4 address."),
                                QStringLiteral("A.B.C.D"));
    const QCommandLineOption netmask(QStringLiteral("netmask"),
                                     QStringLiteral("Netmask of the fixed address."),
                                     QStringLiteral("M"));
    const QCommandLineOption gateway(QStringLiteral("gateway"),
                                     QStringLiteral("Gateway of the fixed address."),
                                     QStringLiteral("G"));
    const QCommandLineOption wait(
        QStringLiteral("wait"),
        QStringLiteral("Wait out the countdown and search again, printing the recorder as found."));
    const QCommandLineOption freeAddress(
        QStringLiteral("free-address"),
        QStringLiteral("Give the recorder a free fixed address in the network of the interface "
                       "it answered on, with that network's netmask: the lowest address that no "
                       "recorder found and nothing of this computer holds. The gateway is "
                       "--gateway, else this computer's gateway in that network, else 0.0.0.0. "
                       "For a recorder outside that network, such as one on its factory "
                       "address."));
    parser.addOptions({dhcp, ip, netmask, gateway, wait, freeAddress});
    // The command's own options have to be added before this call, or the parser would reject them
    // as unknown. A returned code means the command is over.
    if (const auto code = frame.parse(arguments))
        return *code;
    const Mac &mac = frame.mac();
    const Timing &timing = frame.timing();
    const bool free = parser.isSet(freeAddress);
    // Any one of the address options counts as asking for a fixed address, so an incomplete set
    // such as --ip alone reaches the check for missing options below.
    const bool fixed = free || parser.isSet(ip) || parser.isSet(netmask) || parser.isSet(gateway);
    if (free && (parser.isSet(dhcp) || parser.isSet(ip) || parser.isSet(netmask)))
        return frame.usage(QStringLiteral("--free-address chooses the address and netmask: give "
                                          "no --dhcp, --ip or --netmask with it"));
    // Equality catches both wrong cases: neither kind chosen (false and false) and both chosen
    // (true and true). The second part rejects an incomplete fixed address, such as --ip without
    // --netmask, but lets --free-address stand with or without --gateway.
    if (parser.isSet(dhcp) == fixed ||
        (fixed && !free && !(parser.isSet(ip) && parser.isSet(netmask) && parser.isSet(gateway))))
        return frame.usage(QStringLiteral("give either --dhcp, all of --ip, --netmask and "
                                          "--gateway, or --free-address"));

    LanFields fields;
    // Index 0 selects DHCP and 1 a fixed address.
    fields.dhcpIndex = fixed ? 1 : 0;
    if (fixed) {
        const QCommandLineOption *rowOptions[3] = {&ip, &netmask, &gateway};
        for (int row = 0; row < 3; ++row) {
            if (!parser.isSet(*rowOptions[row]))
                continue; // chosen once the search has found the recorder's network
            const QString value = parser.value(*rowOptions[row]);
            const std::optional<std::array<QString, 4>> texts = strictDottedQuad(value);
            if (!texts)
                return frame.usage(QStringLiteral("--%1 takes four decimal numbers 0-255 joined "
                                                  "by dots, such as 10.77.0.1, not '%2'")
                                       .arg(rowOptions[row]->names().first(), value));
            // The twelve texts lie in rows of four: address at 0 to 3, netmask at 4 to 7, gateway
            // at 8 to 11. The third number of the netmask goes to 1 * 4 + 2 = 6.
            for (int i = 0; i < 4; ++i)
                fields.texts[static_cast<size_t>(row * 4 + i)] = (*texts)[static_cast<size_t>(i)];
        }
        // The same rules the apply runs, before a search that would only end in them.
        if (const std::optional<QString> key = firstAddressError(fields.texts); key && !free)
            return frame.usage(localized(*key));
        // With --free-address the address and netmask texts are still empty here, so an error from
        // firstAddressError() is passed over and a given gateway is checked on its own.
        if (free && parser.isSet(gateway) &&
            !checkIP(fields.texts[8], fields.texts[9], fields.texts[10], fields.texts[11]))
            return frame.usage(localized(QStringLiteral("SetupNet Invalid Gateway")));
    }

    QEventLoop loop;
    TerminalFront front(loop, command);
    front.userName = frame.user();
    // Both conditions matter: a password announced on standard input rules out prompts even when
    // that input is a terminal.
    front.mayPrompt = !frame.passwordFromStdin() && stdinIsTerminal();
    // Returns a code only when the command has to end. No value means either that --password-stdin
    // was not given or that its line was read into the front.
    const auto readGivenPassword = [&]() -> std::optional<int> {
        if (!frame.passwordFromStdin())
            return std::nullopt;
        bool notUtf8 = false;
        front.givenPassword = readPasswordLine(&notUtf8);
        if (!front.givenPassword)
            return frame.usage(unusableLine(notUtf8, QStringLiteral("--password-stdin found no "
                                                                    "line on standard input")));
        return std::nullopt;
    };
    // A line of standard input is read before anything is sent; a terminal is only asked
    // once the search found the recorder (the apply's prompts come later still). The claim
    // comes before the search, so a second change of the same recorder ends at once.
    const bool atTerminal = stdinIsTerminal();
    if (!atTerminal) {
        if (const auto code = readGivenPassword())
            return *code;
    }
    if (const auto code = frame.claim())
        return *code;
    // A free address is free of every recorder the search hears, so it waits them all out.
    if (const auto code = frame.findRecorder(free))
        return *code;
    if (free) {
        // The proposal uses the whole list of recorders heard, not just the chosen one, so that an
        // address another recorder holds is not handed out.
        const std::optional<ProposedAddress> proposal = proposeFreeAddress(
            frame.origin(), frame.listed(), broadcastInterfaces(), hostGateways());
        if (!proposal)
            return frame.fail(kExitFailed,
                              reachedByUnicast(frame.origin())
                                  ? QStringLiteral("the recorder was reached by unicast: its "
                                                   "network lies beyond a router, so no address "
                                                   "of this computer's network would reach it; "
                                                   "nothing was sent")
                                  : QStringLiteral("no free address in the network of the "
                                                   "interface the recorder answered on; "
                                                   "nothing was sent"));
        const QString chosenGateway =
            parser.isSet(gateway) ? parser.value(gateway) : proposal->gateway.toString();
        const std::array<QString, 3> rows{proposal->address.toString(),
                                          proposal->netmask.toString(), chosenGateway};
        // Fills the same twelve texts as the options would have, so the apply treats a chosen
        // address like a typed one.
        for (int row = 0; row < 3; ++row) {
            const std::array<QString, 4> texts = dottedQuadTexts(rows[size_t(row)]);
            for (int i = 0; i < 4; ++i)
                fields.texts[size_t(row * 4 + i)] = texts[size_t(i)];
        }
        // The temporary stream flushes when it is destroyed at the end of the statement, so the
        // chosen address is shown before any password is read from the terminal and before the
        // apply starts.
        QTextStream(stdout) << "Free address on " << printable(proposal->interfaceName) << ": "
                            << proposal->address.toString() << ", netmask "
                            << proposal->netmask.toString() << ", gateway " << chosenGateway
                            << '\n';
    }
    if (atTerminal) {
        if (const auto code = readGivenPassword())
            return *code;
    }
    const TKelvaroReply &record = frame.record();
    front.wait = parser.isSet(wait);
    front.mac = mac;
    front.timing = timing;
    front.scope = frame.scope();
    front.recorder = record;
    // Without a given password an empty one is used for this check; a typed password gets its own
    // check in prompt(). A problem found here ends the command before the apply starts.
    if (const auto problem =
            credentialProblem(record, front.userName, front.givenPassword.value_or(QString())))
        return frame.usage(*problem + QStringLiteral("; nothing was sent"));
    if (!fixed) {
        // The panel shows the recorder's own addresses while DHCP is chosen.
        const quint8 *rows[3] = {record.ip, record.netmask, record.gateway};
        for (int row = 0; row < 3; ++row)
            for (int i = 0; i < 4; ++i)
                fields.texts[static_cast<size_t>(row * 4 + i)] = QString::number(rows[row][i]);
    }

    // Both protocol clients are built, since ApplyFlow is given the two of them and the choice is
    // not made here. They are declared before the flow and so outlive it.
    TevoroConfig tevoroConfig(nullptr, timing);
    TevoroConfig15 tevoroConfig15(nullptr, timing);
    ConfigClientFor<TevoroConfig> client(tevoroConfig);
    ConfigClientFor<TevoroConfig15> client15(tevoroConfig15);
    ApplyFlow flow(front, client, client15, timing);
    front.flow = &flow;
    // The delegates can be set only now that the flow exists, and they have to be in place before
    // btApply() so that the clients' answers reach it.
    tevoroConfig.setTheDelegate(&flow);
    tevoroConfig15.setTheDelegate(&flow);

    // Only Started goes on to the event loop. The other results return at once, because no
    // callback would be coming to end the loop.
    switch (flow.btApply(record, true, fields, frame.origin())) {
    case ApplyFlow::ApplyStart::AlreadyDhcp:
        QTextStream(stdout) << UtilMethod::macToString(record.mac)
                            << " already takes its address by DHCP; nothing to do.\n";
        return kExitOk;
    case ApplyFlow::ApplyStart::InvalidAddress:
        return kExitUsage;
    case ApplyFlow::ApplyStart::NoSelection:
    case ApplyFlow::ApplyStart::NotRefreshed:
        return kExitFailed; // not reached: a search has just found the recorder
    case ApplyFlow::ApplyStart::Started:
        break;
    }
    // Runs until a callback calls end(); the network answers and the countdown are handled inside
    // this call.
    loop.exec();
    return front.exitCode;
}

} // namespace scoutrel::cli
