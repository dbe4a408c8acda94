// scoutrel-cli apply-plan: every recorder of a site addressed from one plan file, in
// parallel, and proven by a search.
#include "CommandFrame.h"
#include "ConfigCommandSupport.h"
#include "RecordOutput.h"
#include "SiteSupport.h"
#include "Subcommand.h"
#include "Terminal.h"
#include "config/TevoroConfig.h"
#include "flow/LaneClients.h"
#include "flow/PlanChecks.h"
#include "flow/PlanReader.h"
#include "flow/PlanReport.h"
#include "flow/PlanRunner.h"
#include "platform/SecretWipe.h"
#include "support/UtilMethod.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTextStream>

#include <unistd.h>

namespace scoutrel::cli {

namespace {

// A plan of a few thousand rows is some hundred kilobytes; nothing larger is read.
constexpr qint64 kMaxPlanBytes = 16 * 1024 * 1024;

// Builds a header of seven column titles, then one row of seven cells per report, and leaves the
// column widths to alignedTable. The cells follow the order of the titles, so a new column needs
// its title and its cell at the same position. An empty report list still gives the header.
QString planTable(const QList<RowReport> &reports)
{
    QList<QStringList> rows{{QStringLiteral("LINE"), QStringLiteral("MAC"), QStringLiteral("NAME"),
                             QStringLiteral("NOW"), QStringLiteral("THEN"),
                             QStringLiteral("STATUS"), QStringLiteral("MESSAGE")}};
    for (const RowReport &report : reports) {
        // The name is tested for emptiness after printable, because it is the cleaned text that
        // fills the cell.
        const QString name = printable(report.name);
        // NOW comes from the settings found before the run and THEN from the plan row. A report
        // without earlier settings shows a dash there, as an empty name or message does, so no
        // cell is left blank.
        rows << QStringList{QString::number(report.line),
                            UtilMethod::macToString(report.mac.data()),
                            name.isEmpty() ? QStringLiteral("-") : name,
                            report.before ? settingsText(*report.before) : QStringLiteral("-"),
                            settingsText(report.row),
                            statusName(report.status),
                            report.message.isEmpty() ? QStringLiteral("-")
                                                     : printable(report.message)};
    }
    return alignedTable(rows);
}

// A bar on standard error, redrawn in place; only where a person watches.
class ProgressLine {
public:
    // The terminal test is made once, on standard error and not on standard output. A table piped
    // to another program therefore still leaves the bar on screen, while redirecting standard
    // error silences the four methods below.
    ProgressLine() : m_shown(::isatty(STDERR_FILENO) == 1) {}
    void changes(int done, int total)
    {
        // A total of zero is turned away here because the width calculation divides by it.
        if (!m_shown || total <= 0)
            return;
        constexpr int kWidth = 30;
        // Integer division rounds down, so the bar is full only when done equals total: 3 of 8
        // gives 30 * 3 / 8 = 11 hashes and 19 dots. The formula expects done to lie between 0 and
        // total.
        const int filled = done * kWidth / total;
        // The carriage return goes back to the start of the line and the escape sequence erases
        // what is left of a longer earlier text. Without a newline the output has to be flushed to
        // appear at once.
        m_err << "\r[" << QString(filled, u'#') << QString(kWidth - filled, u'.') << "] " << done
              << '/' << total << " changes\x1b[K" << Qt::flush;
    }
    void countdown(int secondsLeft)
    {
        if (m_shown)
            m_err << "\rWaiting " << secondsLeft << " s for the recorders to restart their "
                  << "network\x1b[K" << Qt::flush;
    }
    void note(const QString &text)
    {
        if (m_shown)
            m_err << '\r' << text << "\x1b[K" << Qt::flush;
    }
    void clear()
    {
        if (m_shown)
            m_err << "\r\x1b[K" << Qt::flush;
    }

private:
    bool m_shown;
    QTextStream m_err{stderr};
};

} // namespace

// Runs in stages, from the cheapest refusal to the real change: options, plan file, password from
// standard input, claims, search, check against what the search found, then the runner and the
// proving search. Each stage returns by itself on failure, so the runner starts only with a plan
// that passed both checks. A dry run leaves after the second check, and a plan with nothing to
// change leaves just after that.
int runApplyPlan(const QStringList &arguments)
{
    // The exit codes in this text are numbers, while the code below returns named constants. A
    // change to the rules or to a return value has to be made in both places.
    CommandFrame frame(
        QStringLiteral("apply-plan"),
        QStringLiteral(
            "Applies the address plan PLAN to the recorders it names. PLAN is a CSV file whose\n"
            "first line names its columns: mac (required), dhcp (1 or 0, yes or no, true or\n"
            "false, DHCP or Fixed; a fixed address when empty or absent), ip, netmask and\n"
            "gateway; every other column is ignored, so what `search --json` keys name and the\n"
            "window's CSV export writes can be edited and applied. A fixed row needs all three\n"
            "addresses; a DHCP row none.\n\n"
            "One search finds every MAC of the plan. Then the whole plan is checked before\n"
            "anything is sent: each address by the rules of set-lan (IP 1-254.0-254.0-254.1-254,\n"
            "netmask 0-255 each, gateway 0-254 each), no two rows ending on one address, no row\n"
            "ending on the address of a found recorder that the plan does not name or on this\n"
            "computer's, no gateway outside its row's network. Swapping two recorders' addresses\n"
            "within the plan is no conflict. Any problem refuses the whole plan: each is listed\n"
            "with its line, nothing is sent, and the exit code is 5.\n\n"
            "A row whose recorder already has its settings is unchanged, one whose MAC did not\n"
            "answer is not-found; nothing is sent to either. The other rows are changed at most\n"
            "N at once (--parallel, default %1), each as set-lan changes a recorder: the default\n"
            "account first, then the password given (one for all, read as set-lan reads it);\n"
            "a recorder that refuses both is refused and the others go on. After the last\n"
            "settings request one countdown of 40 s gives the recorders time to restart, then\n"
            "one search proves each changed row by its MAC: verified (it answers with the\n"
            "planned settings), not-seen (it does not answer), different (it answers with\n"
            "others), or unanswered (its settings request got no answer; the message says what\n"
            "the search saw). Rows may also end refused or failed (no answer to the checks, a\n"
            "network failure). Each recorder to change is claimed first, as set-lan claims it.\n\n"
            "Output: a table, one line per row (line, MAC, name, now, then, status, message),\n"
            "and a summary line; at a terminal, a progress bar on standard error. --dry-run\n"
            "prints the plan as it would run (status change, unchanged or not-found) and sends\n"
            "no configuration request.\n\n"
            "Exit code 0 only when every row is verified or unchanged (a dry run: once the plan\n"
            "passes its checks); 2 otherwise, and when a search fails; 5 for a refused plan.\n")
            .arg(PlanRunner::kDefaultParallel),
        CommandFrame::Features(CommandFrame::OneArgument | CommandFrame::Json |
                               CommandFrame::Credentials | CommandFrame::Searches |
                               CommandFrame::TimeScale),
        {kExitOk, kExitFailed, kExitNothingDone, kExitBusy, kExitUsage}, credentialsHelp());
    frame.argumentName = QStringLiteral("PLAN");
    frame.argumentHelp = QStringLiteral("The plan: a CSV file with a header line.");
    frame.jsonHelp = QStringLiteral(
        "Print a JSON array, one object per plan row, with the keys line, mac, name, status, "
        "before and after (each with dhcp, ip, netmask and gateway; before null when the "
        "recorder was not found, after's addresses null for DHCP), seen (the same, as the "
        "search after the countdown found it, or null) and message.");
    const QCommandLineOption dryRun(
        QStringLiteral("dry-run"),
        QStringLiteral("Print the plan as it would run; send no configuration request."));
    const QCommandLineOption parallel(
        QStringLiteral("parallel"),
        QStringLiteral("Change at most N recorders at once, 1 to %1 (default %2).")
            .arg(PlanRunner::kMaxParallel)
            .arg(PlanRunner::kDefaultParallel),
        QStringLiteral("N"), QString::number(PlanRunner::kDefaultParallel));
    // The options must be known to the parser before parse reads the arguments. A code returned by
    // parse ends the command there.
    frame.parser.addOptions({dryRun, parallel});
    if (const auto code = frame.parse(arguments))
        return *code;
    bool parallelOk = false;
    const int lanes = frame.parser.value(parallel).toInt(&parallelOk);
    // Text that is no number leaves parallelOk false, so it is refused just as 0 or a value above
    // the maximum is. The default goes through the same test, since the option holds it as text.
    if (!parallelOk || lanes < 1 || lanes > PlanRunner::kMaxParallel)
        return frame.usage(
            QStringLiteral("--parallel takes 1 to %1").arg(PlanRunner::kMaxParallel));
    const bool dry = frame.parser.isSet(dryRun);

    // The plan, read and checked on its own before anything else.
    const QString path = frame.argument();
    QFile file(path);
    // An unreadable file counts as a usage error, whereas one that is too large or has faulty rows
    // ends with kExitNothingDone.
    if (!file.open(QIODevice::ReadOnly))
        return frame.usage(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    if (file.size() > kMaxPlanBytes)
        return frame.fail(kExitNothingDone, QStringLiteral("%1 is larger than %2 MiB; nothing "
                                                           "was sent")
                                                .arg(path)
                                                .arg(kMaxPlanBytes / (1024 * 1024)));
    const Plan plan = readPlan(file.read(kMaxPlanBytes));
    if (!plan.problems.isEmpty()) {
        // Problems are listed one by one, so that a person can correct the plan in one go. The
        // codes that fail returns are dropped in the loop; the closing message supplies the one
        // that is returned.
        for (const PlanProblem &problem : plan.problems)
            frame.fail(kExitNothingDone, path + QStringLiteral(": ") + problemText(problem));
        return frame.fail(kExitNothingDone, QStringLiteral("the plan is refused; nothing was "
                                                           "sent"));
    }

    // The one password, read before anything is sent when it comes from standard input.
    std::optional<QString> password;
    // The guard captures the variable by reference, so it also covers a password typed at the
    // prompt much later, and it runs on whichever return ends the function.
    const auto wipePassword = qScopeGuard([&password] {
        if (password)
            wipe(*password);
    });
    if (frame.passwordFromStdin()) {
        // The flag tells a line that is not valid UTF-8 from a missing line, as both come back
        // without a password.
        bool notUtf8 = false;
        password = readPasswordLine(&notUtf8);
        if (!password)
            return frame.usage(unusableLine(notUtf8, QStringLiteral("--password-stdin found no "
                                                                    "line on standard input")));
    }

    // The same list serves the claims and the search, so what is claimed is what is looked for.
    QList<Mac> macs;
    for (const PlanRow &row : plan.rows)
        macs << row.mac;
    // Declared outside the block so that the claims live until the function returns, through the
    // changes and the search that proves them. A dry run takes none.
    SiteClaims claims;
    if (!dry) {
        if (const auto code = claims.take(frame, macs))
            return *code;
    }
    // The whole pass, not just until the plan's recorders answered: a recorder outside the
    // plan that answers a moment later may sit on an address the plan hands out.
    const SiteFound found = findRecorders(frame, macs, true);
    if (const auto code = found.exitCode)
        return *code;
    // The second check needs the network's state: it compares the plan with the records the search
    // found, their origins and this computer's own addresses. It comes before the dry-run exit, so
    // a dry run reports these conflicts too.
    const CheckedPlan checked =
        checkPlan(plan, found.search.records, found.search.origins, hostAddresses());
    if (!checked.problems.isEmpty()) {
        for (const PlanProblem &problem : checked.problems)
            frame.fail(kExitNothingDone, path + QStringLiteral(": ") + problemText(problem));
        return frame.fail(kExitNothingDone, QStringLiteral("the plan is refused; nothing was "
                                                           "sent"));
    }
    QTextStream out(stdout);
    // The three ways to end with a report share this printer, so a dry run, an unchanged site and
    // a full run have the same output form.
    const auto print = [&](const QList<RowReport> &reports) {
        if (frame.json())
            frame.printJson(jsonText(QJsonDocument(reportToJson(reports))));
        else
            out << planTable(reports) << summaryLine(reports) << '\n';
        out.flush();
    };
    // Rows whose recorder was not found do not affect this exit code; passing the checks is
    // enough.
    if (dry) {
        print(dryRunReport(checked));
        return kExitOk;
    }

    const QList<PlanRunner::Change> changes = changesOf(checked);
    // Leaving here spares the person a password prompt when no recorder needs a change. The report
    // gets no results and no proof, and its rows alone decide the exit code: a plan of unchanged
    // rows succeeds.
    if (changes.isEmpty()) {
        const QList<RowReport> reports = runReport(checked, {}, std::nullopt);
        print(reports);
        return everyRowWell(reports) ? kExitOk : kExitFailed;
    }
    // Asked only now, after the search and the checks, so nobody types a password for a plan that
    // is then refused. Where standard input is not a terminal and no password was read, the run
    // goes on without one.
    if (!password && stdinIsTerminal()) {
        bool notUtf8 = false;
        password = promptPassword(
            QStringLiteral("Password of %1 for the recorders that refuse the default account "
                           "(Enter: none): ")
                .arg(frame.user()),
            &notUtf8);
        // No password with the flag unset means that Enter was pressed, which is a valid answer;
        // only unusable text stops the command.
        if (!password && notUtf8)
            return frame.usage(unusableLine(true, QString()));
    }
    // The credentials are tested against each record before the runner exists. One unsuitable
    // recorder thus stops the whole plan, not a plan that is already half applied.
    for (const PlanRunner::Change &change : changes) {
        if (const auto problem =
                credentialProblem(change.record, frame.user(), password.value_or(QString())))
            return frame.usage(UtilMethod::macToString(change.record.mac) + QStringLiteral(": ") +
                               *problem +
                               QStringLiteral("; nothing was "
                                              "sent"));
    }

    // Declared before the runner, because the runner's signals call lambdas that hold a reference
    // to it. Locals are destroyed in reverse order, so the bar outlives the runner.
    ProgressLine progress;
    PlanRunner runner(changes, frame.user(), password, lanes, frame.timing(),
                      protocolClients(frame.timing()));
    if (password)
        wipe(*password); // the runner holds its own copy, and wipes it
    QEventLoop loop;
    QObject::connect(&runner, &PlanRunner::progress, &runner,
                     [&](int done, int total) { progress.changes(done, total); });
    QObject::connect(&runner, &PlanRunner::countdown, &runner,
                     [&](int secondsLeft) { progress.countdown(secondsLeft); });
    // The connections are made before start so that no early signal is missed. This one ends the
    // loop below, which keeps the function waiting while the runner works.
    QObject::connect(&runner, &PlanRunner::finished, &loop, &QEventLoop::quit);
    progress.changes(0, int(changes.size()));
    runner.start();
    loop.exec();

    // An unset proof and an empty one differ: unset means that no search counts, empty means that
    // a search ran and found no recorder.
    std::optional<QList<TKelvaroReply>> proof;
    const QList<MacAddress> toProve = macsToProve(checked, runner.results());
    if (!toProve.isEmpty()) {
        progress.note(QStringLiteral("Searching for the %1 changed recorders").arg(toProve.size()));
        const SiteLookup after = lookUpRecorders(frame, toProve);
        progress.clear();
        // A flood's forged replies must not prove a row.
        if (after.problem)
            frame.warn(QStringLiteral("after the countdown, ") + *after.problem +
                       QStringLiteral(": no row is proven"));
        else
            proof = after.search.records;
    }
    // Also needed when there was nothing to prove, since the block above is then skipped and the
    // last bar or countdown would still stand in front of the report.
    progress.clear();
    const QList<RowReport> reports = runReport(checked, runner.results(), proof);
    print(reports);
    return everyRowWell(reports) ? kExitOk : kExitFailed;
}

} // namespace scoutrel::cli
