// scoutrel-cli note: the user's note on a recorder, kept with the known recorders.
#include "CommandFrame.h"
#include "CommandLine.h"
#include "KnownList.h"
#include "RecordOutput.h"
#include "Subcommand.h"
#include "flow/KnownRecorders.h"
#include "support/UtilMethod.h"

#include <QTextStream>

namespace scoutrel::cli {

// With TEXT or --clear the note is changed, with neither it is only read. The arguments are
// checked before the store is touched, so a usage error leaves the notes as they were.
int runNote(const QStringList &arguments)
{
    CommandFrame frame(
        QStringLiteral("note"),
        QStringLiteral("Shows, writes or clears the note on the recorder with the MAC address "
                       "MAC (\"rack 2, left\nof the switch\"): with TEXT (several words are "
                       "joined by spaces) it becomes the note,\nwith --clear the note goes, with "
                       "neither it is printed. Notes are kept with the known\nrecorders, in\n"
                       "%1,\nand every record of search and watch carries its note. A recorder "
                       "no search has\nmet yet can have a note too. A note is at most %2 "
                       "characters on one line, without\ncontrol characters.")
            .arg(KnownRecorders::defaultFilePath())
            .arg(kNoteLengthLimit),
        CommandFrame::Features(CommandFrame::OwnArguments),
        {kExitOk, kExitNotFound, kExitFailed, kExitUsage});
    frame.parser.addPositionalArgument(
        QStringLiteral("MAC"), QStringLiteral("The recorder's MAC address, aa:bb:cc:dd:ee:ff."));
    frame.parser.addPositionalArgument(QStringLiteral("TEXT"), QStringLiteral("The note."),
                                       QStringLiteral("[TEXT...]"));
    const QCommandLineOption clear(QStringLiteral("clear"), QStringLiteral("Remove the note."));
    frame.parser.addOption(clear);
    if (const auto code = frame.parse(arguments))
        return *code;
    const QStringList positional = frame.parser.positionalArguments();
    if (positional.isEmpty())
        return frame.usage(QStringLiteral("give the recorder's MAC address"));
    const std::optional<Mac> mac = parseMac(positional.first());
    if (!mac)
        return frame.usage(QStringLiteral("'%1' is not a MAC address (aa:bb:cc:dd:ee:ff)")
                               .arg(positional.first()));
    // The MAC is rewritten by macToString(), the form in which notesOf() looks notes up, so the
    // stored note is found again for that recorder.
    const QString macText = UtilMethod::macToString(mac->data());
    // The arguments "rack" and "2" become "rack 2". With the MAC alone the text is empty, and that
    // is what --clear stores below.
    const QString text = positional.mid(1).join(u' ');
    const bool clearing = frame.parser.isSet(clear);
    if (clearing && positional.size() > 1)
        return frame.usage(QStringLiteral("give TEXT or --clear, not both"));

    // The count is tested, not the text: an empty TEXT argument still counts as a second one and
    // goes on to the check below instead of printing.
    if (!clearing && positional.size() == 1) {
        const QList<KnownRecorder> known = readKnown(frame);
        const KnownRecorder *k = findKnown(known, macText);
        // `k` points into `known`, so that list must stay alive while it is used. A recorder not
        // in the list and one without a note get the same answer.
        if (!k || k->note.isEmpty())
            return frame.fail(kExitNotFound, QStringLiteral("no note on %1").arg(macText));
        QTextStream(stdout) << printable(k->note) << '\n';
        return kExitOk;
    }
    // Trimming serves this test only: a text of spaces is refused, any other goes on as typed.
    if (!clearing && text.trimmed().isEmpty())
        return frame.usage(QStringLiteral("the note is empty: give its text, or --clear"));
    if (const std::optional<QString> problem = noteProblem(text))
        return frame.usage(*problem);

    KnownRecorders store;
    const KnownRecorders::Outcome outcome = store.update([&](QList<KnownRecorder> &known) {
        const KnownRecorder *k = findKnown(known, macText);
        // A recorder not in the list counts as having an empty note, so clearing it changes
        // nothing and adds no entry. Writing the note it already has also ends here.
        if ((k ? k->note : QString()) == text)
            return false;
        setNote(known, macText, text);
        return true;
    });
    // Said before the outcome is judged, so warnings appear on success and failure alike.
    for (const QString &warning : outcome.warnings)
        frame.warn(warning);
    if (!outcome.ok())
        return frame.fail(kExitFailed, QStringLiteral("the note was not kept: ") + outcome.error);
    return kExitOk;
}

} // namespace scoutrel::cli
