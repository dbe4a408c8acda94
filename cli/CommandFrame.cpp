/*
 * Carries a command from its arguments to a recorder it may act on: build the help and options,
 * check the command line, claim the recorder, search for it and gather its secrets. parse() has to
 * come first, because it fills in the MACs, timing, scope and user name that the later steps read.
 * Those steps answer an optional exit code, where an empty one means go on. Messages go to
 * standard error, which leaves standard output to the help text and JSON, and the destructor
 * supplies the JSON if no step did.
 */
#include "CommandFrame.h"

#include "CommandHelp.h"
#include "CommandLine.h"
#include "RecordOutput.h"
#include "RecorderSearch.h"
#include "Terminal.h"
#include "config/ProtocolSettings.h"
#include "platform/Log.h"
#include "platform/SecretWipe.h"

#include <QTextStream>

#include <cstdio>

namespace scoutrel::cli {

// m_command is built from m_name, not from the name argument, which has already been moved from;
// this relies on m_name being declared before m_command. The options are only constructed here and
// reach the parser in parse(), so a derived command can still set its help texts in between.
CommandFrame::CommandFrame(QString name, QString description, Features features,
                           QList<ExitCode> exitCodes, QString trailer)
    : m_name(std::move(name)), m_command(QStringLiteral("scoutrel-cli ") + m_name),
      m_features(features), m_help({QStringLiteral("h"), QStringLiteral("help")},
                                   QStringLiteral("Show this help and exit.")),
      m_json(QStringLiteral("json"),
             QStringLiteral("Print the result as JSON on standard output.")),
      m_verbose(QStringLiteral("verbose"), QStringLiteral("Trace what the command does on "
                                                          "standard error.")),
      m_userOption(QStringLiteral("user"),
                   QStringLiteral("User name for the recorder (default: admin)."),
                   QStringLiteral("U")),
      m_passwordStdin(QStringLiteral("password-stdin"),
                      QStringLiteral("Read the password from the first line of standard input.")),
      m_timeScale(QStringLiteral("time-scale-ms-per-second"),
                  QStringLiteral("Testing only: run every protocol second (6 s receive and send "
                                 "windows, the 40 s countdown, a search pass's 30 s bound) in MS "
                                 "milliseconds; default 1000."),
                  QStringLiteral("MS"), QStringLiteral("1000")),
      m_description(std::move(description)), m_exitCodes(std::move(exitCodes)),
      m_trailer(std::move(trailer))
{
    useTextTable();
}

// A command that returns early still leaves a document for a --json reader: two MACs given to a
// OneMac command with --json end with code 64 and the text of jsonWhenNothing. Help output and a
// result from printJson() each suppress it.
CommandFrame::~CommandFrame()
{
    wipe(m_password);
    // Whatever ended the command, --json gave JSON: a usage error too, once --json was read.
    if ((m_features & Json) && parser.isSet(m_json) && !m_helpShown && !m_jsonPrinted) {
        std::fwrite(jsonWhenNothing.constData(), 1, size_t(jsonWhenNothing.size()), stdout);
        std::fflush(stdout);
    }
}

void CommandFrame::printJson(const QByteArray &json)
{
    // Set before the write, so the destructor does not append a second document even if the write
    // falls short.
    m_jsonPrinted = true;
    std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
    std::fflush(stdout);
}

bool CommandFrame::json() const
{
    // The feature is tested first because parse() adds the option only for commands that have it,
    // and Qt warns when isSet() is asked about an option the parser does not know.
    return (m_features & Json) && parser.isSet(m_json);
}

bool CommandFrame::verbose() const
{
    return (m_features & Verbose) && parser.isSet(m_verbose);
}

bool CommandFrame::passwordFromStdin() const
{
    return (m_features & Credentials) && parser.isSet(m_passwordStdin);
}

std::optional<int> CommandFrame::parse(const QStringList &arguments)
{
    QString help = m_description;
    if (!help.endsWith(u'\n'))
        help += u'\n';
    if (!m_exitCodes.isEmpty())
        help += u'\n' + exitCodesHelp(m_exitCodes);
    if (!m_trailer.isEmpty())
        help += u'\n' + m_trailer;
    parser.setApplicationDescription(help);
    if (m_features & OneMac)
        parser.addPositionalArgument(
            QStringLiteral("MAC"), macHelp.isEmpty() ? QStringLiteral("The recorder's MAC address, "
                                                                      "aa:bb:cc:dd:ee:ff.")
                                                     : macHelp);
    else if (m_features & OptionalMac)
        parser.addPositionalArgument(QStringLiteral("MAC"), macHelp, QStringLiteral("[MAC]"));
    else if (m_features & ManyMacs)
        parser.addPositionalArgument(QStringLiteral("MAC"), macHelp, QStringLiteral("[MAC...]"));
    else if (m_features & OneArgument)
        parser.addPositionalArgument(argumentName, argumentHelp);
    // Changed texts have to be set before addOption(), which stores its own copy of the option.
    if (!jsonHelp.isEmpty())
        m_json.setDescription(jsonHelp);
    if (!verboseHelp.isEmpty())
        m_verbose.setDescription(verboseHelp);
    if (m_features & Credentials)
        parser.addOptions({m_userOption, m_passwordStdin});
    if (m_features & Searches)
        m_scopeOptions.addTo(parser);
    if (m_features & Json)
        parser.addOption(m_json);
    if (m_features & Verbose)
        parser.addOption(m_verbose);
    if (m_features & TimeScale)
        parser.addOption(m_timeScale);
    parser.addOption(m_help);

    QTextStream err(stderr);
    // QCommandLineParser::parse() returns on an error where process() would exit the program, so
    // the frame's destructor still gets to run.
    if (!parser.parse(arguments)) {
        err << m_command << ": " << parser.errorText() << "\nRun '" << m_command
            << " --help' for the options.\n";
        return kExitUsage;
    }
    // Help is answered before the arguments are counted, so --help works without the MAC a command
    // otherwise demands.
    if (parser.isSet(m_help)) {
        m_helpShown = true;
        QTextStream(stdout) << commandHelp(parser, m_name);
        return kExitOk;
    }
    const QStringList positional = parser.positionalArguments();
    const bool takesMacs = m_features & (OneMac | OptionalMac | ManyMacs);
    if (m_features & OneArgument) {
        if (positional.size() != 1)
            return usage(QStringLiteral("give exactly one %1").arg(argumentName));
        m_argument = positional.first();
    } else if (!takesMacs && !(m_features & OwnArguments) && !positional.isEmpty())
        return usage(QStringLiteral("unexpected argument '%1'").arg(positional.first()));
    if ((m_features & OneMac) && positional.size() != 1)
        return usage(QStringLiteral("give exactly one MAC address"));
    if ((m_features & OptionalMac) && positional.size() > 1)
        return usage(QStringLiteral("give at most one MAC address"));
    // m_macs and m_macTexts grow together, so one index gives a MAC and the text it was typed as.
    // Repeated addresses are kept.
    for (const QString &text : takesMacs ? positional : QStringList()) {
        const std::optional<Mac> mac = parseMac(text);
        if (!mac)
            return usage(QStringLiteral("'%1' is not a MAC address (aa:bb:cc:dd:ee:ff)").arg(text));
        m_macs.append(*mac);
        m_macTexts.append(text);
    }
    if (m_features & TimeScale) {
        // Without the option the parser returns its default of 1000, which passes the same range
        // check and gives windows of 6000 ms.
        const std::optional<Timing> timing = scaledTiming(parser.value(m_timeScale));
        if (!timing)
            return usage(QStringLiteral("--time-scale-ms-per-second takes 1 to 1000"));
        m_timing = *timing;
    }
    if (m_features & Searches) {
        const std::optional<SearchScope> scope = m_scopeOptions.read(parser, m_command);
        if (!scope)
            return kExitUsage;
        m_scope = *scope;
    }
    if (verbose())
        enableDebugLogging(); // the engines' own lines, on standard error
    if (m_features & Credentials) {
        // isSet() decides rather than a test for empty text, so --user with an empty value is used
        // as given and not replaced by the default.
        m_user = parser.isSet(m_userOption) ? parser.value(m_userOption)
                                            : ProtocolSettings::shared().defaultUserName();
    }
    return std::nullopt;
}

int CommandFrame::fail(int code, const QString &message) const
{
    QTextStream(stderr) << m_command << ": " << printable(message) << '\n';
    return code;
}

void CommandFrame::warn(const QString &message) const
{
    QTextStream(stderr) << m_command << ": warning: " << printable(message) << '\n';
}

std::optional<int> CommandFrame::findRecorder(bool everyRecorder)
{
    // mac() takes the front of m_macs, so parse() must have accepted a MAC before. The list
    // pointer is null for a plain search, which leaves listed() unchanged.
    const FoundRecorder found =
        searchForRecorder(m_command, mac(), m_timing, m_scope, everyRecorder ? &m_listed : nullptr);
    if (found.status != FoundRecorder::Status::Found)
        return reportNotFound(m_command, macText(), found);
    m_record = found.record;
    m_origin = found.origin;
    return std::nullopt;
}

std::optional<int> CommandFrame::findRecorderWithSecrets(const QString &prompt, bool changes,
                                                         const Step &moreSecrets)
{
    // The recorder's password is read before the command's own secrets, which fixes the order of
    // the lines on standard input.
    const auto readSecrets = [&]() -> std::optional<int> {
        if (const auto code = readRecorderPassword(prompt))
            return code;
        return moreSecrets ? moreSecrets() : std::nullopt;
    };
    // Asked once and kept, so the secrets are read either before the claim or after the search,
    // not at both points.
    const bool prompts = stdinIsTerminal();
    if (!prompts) {
        if (const auto code = readSecrets())
            return code;
    }
    // The claim comes before the search and is held through the later steps, so a busy recorder
    // ends the command before any search or prompt.
    if (changes) {
        if (const auto code = claim())
            return code;
    }
    if (const auto code = findRecorder())
        return code;
    return prompts ? readSecrets() : std::nullopt;
}

std::optional<int> CommandFrame::readRecorderPassword(const QString &prompt)
{
    bool notUtf8 = false;
    std::optional<QString> given;
    if (passwordFromStdin()) {
        given = readPasswordLine(&notUtf8);
        if (!given)
            return fail(kExitUsage,
                        unusableLine(notUtf8, QStringLiteral("--password-stdin found no line on "
                                                             "standard input")));
    } else if (stdinIsTerminal()) {
        given = promptPassword(prompt, &notUtf8);
        if (!given)
            return fail(kExitUsage, unusableLine(notUtf8, QStringLiteral("no password given")));
    }
    // Clears the old text in place; assigning over it first would let go of its buffer unwiped.
    wipe(m_password);
    // An empty optional here means there was neither --password-stdin nor a terminal. That is no
    // error: the default password is used and passwordGiven() stays false.
    m_passwordGiven = given.has_value();
    m_password = given ? std::move(*given) : ProtocolSettings::shared().defaultPassword();
    return std::nullopt;
}

std::optional<QString> CommandFrame::secret(const QString &prompt, const QString &what) const
{
    return secret(prompt, what, passwordFromStdin(), QStringLiteral("--password-stdin"));
}

// Prints its own message on failure but drops the code that fail() returns, so a caller that gets
// no secret has to choose the exit code and need not print again.
std::optional<QString> CommandFrame::secret(const QString &prompt, const QString &what,
                                            bool fromStdin, const QString &option) const
{
    bool notUtf8 = false;
    if (fromStdin && !stdinIsTerminal()) {
        std::optional<QString> line = cli::readPasswordLine(&notUtf8);
        if (!line)
            fail(kExitUsage, unusableLine(notUtf8, QStringLiteral("standard input has no line "
                                                                  "for ") +
                                                       what));
        return line;
    }
    if (!stdinIsTerminal()) {
        fail(kExitUsage,
             what + QStringLiteral(" is needed: give it on standard input with ") + option);
        return std::nullopt;
    }
    std::optional<QString> typed = promptPassword(prompt, &notUtf8);
    if (!typed)
        fail(kExitUsage,
             unusableLine(notUtf8, QStringLiteral("no ") + what + QStringLiteral(" given")));
    return typed;
}

std::optional<int> CommandFrame::claim()
{
    // The lock is a member of the frame, so the members of a derived command are destroyed before
    // the claim is released.
    return claimRecorder(m_command, mac(), &m_lock);
}

} // namespace scoutrel::cli
