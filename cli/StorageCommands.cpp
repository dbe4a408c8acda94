// scoutrel-cli disks and format: a recorder's storage over its HTTP interface.
#include "CommandLine.h"
#include "HttpCommandSupport.h"
#include "HttpRecordOutput.h"
#include "RecordOutput.h"
#include "RecorderSearch.h"
#include "Subcommand.h"
#include "Terminal.h"
#include "http/ReplyParsers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace scoutrel::cli {

namespace {

// Reads the storage slots (two, or one on a recorder with one); the exit code when that did
// not work, or when a slot's reply held nothing this tool reads.
std::optional<int> readDisks(RecorderCommand &run, QList<THddInfo> *hdds)
{
    // The session works asynchronously behind one blocking call: run starts the request through
    // the lambda and comes back with an outcome, and the client keeps what was read.
    HttpSession &session = run.session();
    const HttpOutcome outcome = session.run([&](HttpConfig &client) {
        client.startGetHddInfo(run.record(), run.user(), run.password());
    });
    // Here 0 means success and falls through, unlike the optional codes in this file, where having
    // a value at all ends the command. The list is taken from the client only after that check.
    if (const int code = reportOutcome(run.command(), outcome))
        return code;
    *hdds = session.client().getHddInfoList();
    // A session can succeed and still bring a slot reply with no usable field. One such slot fails
    // the whole read, so runFormat does not go on to choose or erase disks from a half-read list.
    // Slots are named from 1: index 0 is slot 1.
    for (qsizetype i = 0; i < hdds->size(); ++i) {
        if (!http::anythingRead(hdds->at(i))) {
            QTextStream(stderr) << run.command() << ": " << recorderLabel(run.record())
                                << " answered for slot " << i + 1
                                << ", but nothing in the reply is storage information this "
                                   "tool reads\n";
            return kExitFailed;
        }
    }
    return std::nullopt;
}

// Ends without a line break because runDisks prints it as a line of its own, while runFormat
// continues the sentence after it.
QString oneSlotNote(const TKelvaroReply &record)
{
    return recorderLabel(record) + QStringLiteral(" has one storage slot.");
}

// "[##########----------]  50%" for a value of 0 to 100; the value as it stands otherwise.
QString progressBar(const QString &value)
{
    // The value comes from the recorder as text, so anything that is not a whole number from 0 to
    // 100 is passed through printable and shown without a bar.
    bool ok = false;
    const int percent = value.toInt(&ok);
    if (!ok || percent < 0 || percent > 100)
        return printable(value);
    // Twenty cells of five percent each, rounded down: 50 fills 10 cells, 99 fills 19, and the bar
    // is full at 100 alone.
    const int filled = percent / 5;
    // The number is padded to three places, so the bar has the same length at 5 and at 100 and a
    // redraw over the same terminal line leaves no old characters behind.
    return QStringLiteral("[%1%2] %3%")
        .arg(QString(filled, u'#'), QString(20 - filled, u'-'))
        .arg(percent, 3);
}

} // namespace

// Output starts after readDisks has accepted all slots, so a failed read leaves standard output
// without a partial list.
int runDisks(const QStringList &arguments)
{
    RecorderCommand run(QStringLiteral("disks"),
                        QStringLiteral("Shows the two storage slots of the recorder with the MAC "
                                       "address MAC: each\nslot's disk and its partitions."),
                        RecorderCommandKind{true,
                                            false,
                                            false,
                                            false,
                                            {kExitOk, kExitNotFound, kExitFailed, kExitRefused,
                                             kExitNotOffered, kExitUsage}});
    // A value in the optional ends the command whatever it is, a code of 0 included. The record,
    // user and password that readDisks takes from run are used after this point.
    if (const auto code = run.start(arguments))
        return *code;
    QList<THddInfo> hdds;
    if (const auto code = readDisks(run, &hdds))
        return *code;
    QTextStream out(stdout);
    if (run.json()) {
        QJsonArray array;
        // The JSON carries the slot number counted from 1, the same number that format takes as
        // --disk.
        for (qsizetype i = 0; i < hdds.size(); ++i)
            array.append(hddToJson(hdds.at(i), int(i + 1)));
        run.printJson(jsonText(QJsonDocument(array)));
    } else {
        out << recorderLabel(run.record()) << '\n' << hddsToText(hdds);
        // Said in the text form alone; in JSON the array's single element shows it.
        if (hdds.size() == 1)
            out << oneSlotNote(run.record()) << '\n';
    }
    return kExitOk;
}

// The steps go from harmless to final: arguments, reading the disks, refusals for every chosen
// disk, the question, then the format request. Each step before the last can still leave with
// nothing erased, so a new check belongs before session.run with startFormatHdd.
int runFormat(const QStringList &arguments)
{
    RecorderCommand run(
        QStringLiteral("format"),
        QStringLiteral(
            "Formats disks of the recorder with the MAC address MAC, erasing every recording on "
            "them:\n--disk 1 is the disk in the first slot, --disk 2 the one in the second (give "
            "both for\nboth). The disks are read first; a slot without a disk is refused. It asks "
            "before it\nerases unless --yes is given, and then follows each disk's progress until "
            "it reports 100:\na progress bar at a terminal, one line per value otherwise."),
        RecorderCommandKind{false,
                            false,
                            false,
                            true,
                            {kExitOk, kExitNotFound, kExitFailed, kExitRefused, kExitNotOffered,
                             kExitNothingDone, kExitBusy, kExitUsage}});
    const QCommandLineOption disk(QStringLiteral("disk"),
                                  QStringLiteral("A disk to format: 1 or 2. May be given twice."),
                                  QStringLiteral("N"));
    const QCommandLineOption yes(QStringLiteral("yes"),
                                 QStringLiteral("Erase without asking first."));
    run.parser.addOptions({disk, yes});
    QTextStream err(stderr);
    // A set, so --disk 1 --disk 1 is one disk and not two requests.
    QSet<int> chosen;
    bool confirmed = false;
    // Passed to start, which runs it on the parsed options; it fills chosen and confirmed by
    // reference for the code below.
    const auto validate = [&]() -> std::optional<int> {
        for (const QString &value : run.parser.values(disk)) {
            // Compared as text, so "01" or "+1" is refused although toInt would read both as 1.
            // After this check the conversion below cannot fail.
            if (value != QLatin1String("1") && value != QLatin1String("2")) {
                err << run.command() << ": --disk takes 1 or 2, not '" << value << "'\n";
                return kExitUsage;
            }
            chosen.insert(value.toInt());
        }
        if (chosen.isEmpty()) {
            return run.fail(
                kExitUsage,
                QStringLiteral("name the disks to format with --disk 1 and/or --disk 2"));
        }
        confirmed = run.parser.isSet(yes);
        // The question further down reads its answer from standard input. That needs a person at a
        // terminal, and an input that was not already given over to the password; otherwise --yes
        // is required before anything is contacted.
        if (!confirmed && (!stdinIsTerminal() || run.passwordFromStdin())) {
            return run.fail(
                kExitUsage,
                QStringLiteral("nothing is erased without a yes: give --yes, or run it at a "
                               "terminal to be asked"));
        }
        return std::nullopt;
    };
    if (const auto code = run.start(arguments, validate))
        return *code;
    QList<THddInfo> hdds;
    if (const auto code = readDisks(run, &hdds))
        return *code;

    QStringList summary;
    for (qsizetype i = 0; i < hdds.size(); ++i) {
        // A reference into the list, because the mark has to travel with it to startFormatHdd. It
        // is written for every slot, so slots that were not chosen are explicitly unmarked. The
        // summary is built in slot order, whatever the order of the options.
        THddInfo &hdd = hdds[i];
        hdd.checked = chosen.contains(int(i + 1));
        if (hdd.checked)
            summary << QStringLiteral("disk %1 (%2, storage id %3)")
                           .arg(i + 1)
                           .arg(printable(hdd.modelName.value_or(QStringLiteral("unknown model"))),
                                printable(hdd.storageid.value_or(QStringLiteral("none"))));
    }
    // All chosen disks are checked before any is erased, so with --disk 1 --disk 2 a problem with
    // one stops both. The size test comes first and keeps at(d - 1) in range: with one slot, disk
    // 2 gives 1 < 2 and is refused.
    for (const int d : std::as_const(chosen)) {
        if (hdds.size() < d) {
            err << run.command() << ": " << oneSlotNote(run.record()) << " There is no disk " << d
                << "; nothing was erased\n";
            return kExitNothingDone;
        }
        // An empty text means there is no objection to formatting this disk.
        if (const QString why = http::formatRefusal(hdds.at(d - 1), d); !why.isEmpty()) {
            err << run.command() << ": " << recorderLabel(run.record()) << ": " << why
                << "; nothing was erased\n";
            return kExitNothingDone;
        }
    }
    if (!confirmed) {
        err << "This erases every recording on " << summary.join(QStringLiteral(" and ")) << " of "
            << recorderLabel(run.record()) << ".\nType yes to go on: " << Qt::flush;
        // Used here as a plain line reader: echo stays on, since promptPassword is not involved.
        // End of input or invalid UTF-8 gives no value and counts as a no. Spaces around the word
        // are dropped, but "y" and "YES" do not confirm.
        const std::optional<QString> answer = readPasswordLine();
        if (!answer || answer->trimmed() != QLatin1String("yes")) {
            err << "Nothing was erased.\n";
            return kExitNothingDone;
        }
    }

    const bool bar = ::isatty(STDOUT_FILENO) == 1;
    QTextStream out(stdout);
    // 0 stands for no progress shown yet.
    int shownDisk = 0;
    HttpSession &session = run.session();
    // Set after readDisks, so it serves the format session alone. It holds references to locals of
    // this function, which outlive the session.run call below.
    session.onProgress = [&](int hdd, const QString &value) {
        if (bar) {
            // Moving from one disk to another starts a new line, so the finished bar of the first
            // stays visible above the second.
            if (shownDisk && shownDisk != hdd)
                out << '\n';
            // The carriage return redraws the current line. No line end follows, so the explicit
            // flush is what makes the bar appear at once.
            out << "\rDisk " << hdd << ": " << progressBar(value) << Qt::flush;
        } else {
            out << "disk " << hdd << ": " << printable(value) << '\n' << Qt::flush;
        }
        shownDisk = hdd;
        return true;
    };
    const HttpOutcome outcome = session.run([&](HttpConfig &client) {
        client.startFormatHdd(hdds, run.record(), run.user(), run.password());
    });
    // The bar leaves the cursor in mid-line; this closes the line before an error or the success
    // text is written, and is skipped when no progress came.
    if (bar && shownDisk)
        out << '\n' << Qt::flush;
    if (const int code = reportOutcome(run.command(), outcome))
        return code;
    out << "Formatted " << summary.join(QStringLiteral(" and ")) << " of "
        << recorderLabel(run.record()) << ".\n";
    return kExitOk;
}

} // namespace scoutrel::cli
