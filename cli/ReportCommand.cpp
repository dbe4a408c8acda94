// scoutrel-cli report: the handover report of a site, as one HTML page or as CSV.
#include "CommandFrame.h"
#include "HttpCommandSupport.h"
#include "RecordOutput.h"
#include "RecorderSearch.h"
#include "SiteSupport.h"
#include "Subcommand.h"
#include "Terminal.h"
#include "config/ProtocolSettings.h"
#include "flow/SiteReport.h"
#include "flow/SiteReportGatherer.h"
#include "platform/SecretWipe.h"
#include "support/UtilMethod.h"

#include <QEventLoop>
#include <QSaveFile>
#include <QTextStream>

#include <cstring>
#include <unistd.h>

namespace scoutrel::cli {

// Checks the options, searches, keeps the recorders wanted, reads them through the gatherer in a
// local event loop and writes one file. Recorders that are missing or unreadable do not stop the
// run as long as one target is left; they are named on standard error, counted, and decide the
// exit code at the end.
int runReport(const QStringList &arguments)
{
    CommandFrame frame(
        QStringLiteral("report"),
        QStringLiteral(
            "Writes the handover report of the recorders with the MAC addresses given, or of "
            "every\nrecorder a search finds when none is given: per recorder its name, MAC, "
            "model, protocol,\naddressing and interface, its disks and their state, the cameras "
            "it sees and whether\neach is added, its cloud registration, and when each was read. "
            "--html FILE writes one\nself-contained printable page (no script, no outside link), "
            "--csv FILE one row per\nrecorder for spreadsheets.\n\n"
            "Every recorder is asked with the one password given (the first line of standard "
            "input\nwith --password-stdin, else asked at a terminal, else the default one). A "
            "recorder that\nrefuses it, or cannot be reached, is in the report as not read, with "
            "the reason; a part\na recorder does not offer is marked as not read while the rest "
            "is reported.\n\n"
            "The exit code is 0 when every recorder was read, 1 when a MAC given was not found "
            "(or no\nrecorder at all), 2 when a recorder could not be read, the search failed or "
            "the file\ncould not be written.\n"),
        CommandFrame::Features(CommandFrame::ManyMacs | CommandFrame::Searches |
                               CommandFrame::TimeScale | CommandFrame::Credentials |
                               CommandFrame::Verbose),
        {kExitOk, kExitNotFound, kExitFailed, kExitUsage});
    frame.macHelp = QStringLiteral("Recorders to report (default: all found).");
    frame.verboseHelp = QStringLiteral("Trace every HTTP request and reply on standard error.");
    const QCommandLineOption htmlOption(QStringLiteral("html"),
                                        QStringLiteral("Write the report as an HTML page."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption csvOption(
        QStringLiteral("csv"), QStringLiteral("Write the report as CSV."), QStringLiteral("FILE"));
    frame.parser.addOptions({htmlOption, csvOption});
    if (const auto code = frame.parse(arguments))
        return *code;
    const bool html = frame.parser.isSet(htmlOption);
    // The two flags are equal when both options are given and when neither is, so one comparison
    // refuses both cases.
    if (html == frame.parser.isSet(csvOption))
        return frame.usage(QStringLiteral("give one of --html FILE and --csv FILE"));
    const QString path = frame.parser.value(html ? htmlOption : csvOption);
    if (path.isEmpty())
        return frame.usage(QStringLiteral("the report needs a file name"));
    // Basic authentication joins user name and password with ':' and the receiver splits at the
    // first one, so a name such as "a:b" would arrive as user "a" with the rest in the password.
    if (frame.user().contains(u':'))
        return frame.usage(QStringLiteral("--user: a user name with ':' cannot be sent with HTTP "
                                          "Basic authentication"));
    const QString &command = frame.command();
    QTextStream err(stderr);

    // Without a terminal the password is read first, so a missing line is said before any
    // search.
    QString password = ProtocolSettings::shared().defaultPassword();
    WipeOnExit wipePassword(password);
    // Returns the exit code to stop with, or nullopt to go on. When standard input is no terminal
    // and --password-stdin was not given, nothing is read and the default password stays in use.
    const auto readPassword = [&]() -> std::optional<int> {
        if (!frame.passwordFromStdin() && !stdinIsTerminal())
            return std::nullopt;
        std::optional<QString> given =
            frame.secret(QStringLiteral("Password for %1 on the recorders: ").arg(frame.user()),
                         QStringLiteral("the recorders' password"));
        if (!given)
            return kExitUsage;
        password = std::move(*given);
        return std::nullopt;
    };
    if (!stdinIsTerminal()) {
        if (const auto code = readPassword())
            return *code;
    }

    const QList<Mac> &wanted = frame.macs();
    const SiteLookup lookup = lookUpRecorders(frame, wanted);
    if (lookup.problem)
        return frame.fail(kExitFailed, *lookup.problem + QStringLiteral("; no recorder was asked"));
    const SearchResult &found = lookup.search;
    QList<TKelvaroReply> targets;
    QList<std::optional<ReplyOrigin>> origins;
    int missing = 0;
    // Keeps the order of the search, not of the arguments, and adds a record once even if its MAC
    // was named twice. `targets` and `origins` must grow together, since the lookup passed to the
    // gatherer uses one index for both.
    for (qsizetype i = 0; i < found.records.size(); ++i) {
        const TKelvaroReply &record = found.records.at(i);
        const bool named =
            wanted.isEmpty() || std::any_of(wanted.begin(), wanted.end(), [&](const Mac &mac) {
                return std::memcmp(record.mac, mac.data(), 6) == 0;
            });
        if (named) {
            targets << record;
            origins << found.origins.value(i);
        }
    }
    // With no MAC given this loop has nothing to check, so `missing` stays 0. Otherwise the run
    // goes on with the recorders that were found.
    for (const Mac &mac : wanted) {
        if (std::none_of(targets.begin(), targets.end(), [&](const TKelvaroReply &record) {
                return std::memcmp(record.mac, mac.data(), 6) == 0;
            })) {
            err << command << ": no recorder with MAC " << UtilMethod::macToString(mac.data())
                << " was found\n";
            ++missing;
        }
    }
    if (targets.isEmpty())
        return frame.fail(kExitNotFound, QStringLiteral("no recorder to report"));
    // The opposite condition to the earlier call, so the password is read at most once. At a
    // terminal the question comes only after the search has found something to report.
    if (stdinIsTerminal()) {
        if (const auto code = readPassword())
            return *code;
    }

    SiteReportGatherer gatherer(frame.timing());
    // The progress line rewrites itself with a carriage return, which suits a terminal but would
    // clutter a log that standard error is redirected to.
    const bool showProgress = ::isatty(STDERR_FILENO) == 1;
    QObject::connect(&gatherer, &SiteReportGatherer::progress, &gatherer, [&](int done, int total) {
        if (showProgress)
            err << "\rRead " << done << " of " << total << " recorders" << Qt::flush;
    });
    QEventLoop loop;
    QObject::connect(&gatherer, &SiteReportGatherer::finished, &loop, &QEventLoop::quit);
    const RecorderAccount account{frame.user(), password};
    // Both callables refer to locals of this function; they stay valid because loop.exec() below
    // does not return before the gatherer has finished. Every recorder gets the same account.
    gatherer.start(
        targets,
        [&](const TKelvaroReply &record) -> std::optional<ReplyOrigin> {
            // The gatherer asks with a record, not an index, so the origin is found again through
            // the MAC.
            for (qsizetype i = 0; i < targets.size(); ++i) {
                if (std::memcmp(targets.at(i).mac, record.mac, 6) == 0)
                    return origins.value(i);
            }
            return std::nullopt;
        },
        [&](const TKelvaroReply &) { return std::optional<RecorderAccount>(account); });
    loop.exec();
    // Returns to the start of the line and erases it, so the messages below do not run into the
    // last progress text.
    if (showProgress)
        err << "\r\x1b[K" << Qt::flush;

    const QList<RecorderReport> &reports = gatherer.reports();
    int unread = 0;
    for (const RecorderReport &report : reports) {
        if (!report.notRead.isEmpty()) {
            ++unread;
            err << command << ": " << recorderLabel(report.record)
                << " was not read: " << printable(report.notRead) << '\n';
        }
    }
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a report already
    // at `path` survives a failed write.
    QSaveFile file(path);
    const QByteArray contents =
        html ? siteReportHtml(reports, QDateTime::currentDateTimeUtc()) : siteReportCsv(reports);
    // The order matters: open, write everything, commit. A short write counts as a failure and
    // skips the commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() ||
        !file.commit())
        return frame.fail(kExitFailed, QStringLiteral("the report could not be written to %1: %2")
                                           .arg(path, file.errorString()));
    // The file holds the unread recorders too: with five reports and one unread, this says "5
    // recorders (4 read)".
    QTextStream(stdout) << "The report of " << reports.size() << " recorders ("
                        << reports.size() - unread << " read) is in " << printable(path) << ".\n";
    // An unread recorder outranks a missing one: with three MACs given, one not found and one not
    // read, the exit code is 2, not 1.
    if (unread)
        return kExitFailed;
    return missing ? kExitNotFound : kExitOk;
}

} // namespace scoutrel::cli
