// The window's list as a live site, against scoutrel-sim in the test network namespace: the
// "Keep searching" switch, each row's state across passes, the selection kept through them,
// the notes and the known recorders not found now.
#include "WindowHarness.h"
#include "flow/KnownRecorders.h"
#include "ui/LiveSite.h"
#include "ui/RowStateModel.h"

#include <QCheckBox>
#include <QDialog>
#include <QFont>
#include <QHeaderView>
#include <QSignalSpy>

using namespace scoutrel;
using namespace scoutrel::test;

namespace {

const QString kLobby = QStringLiteral("00:11:22:33:44:55");
const QString kYard = QStringLiteral("00:11:22:33:44:66");
const QString kOld = QStringLiteral("00:11:22:33:44:77");

Timing liveTiming()
{
    Timing timing = fastTiming();
    timing.liveIntervalMs = 100;
    return timing;
}

// The part of a text before its first argument: "New: first found at ".
QString lead(const char *key)
{
    return text(key).section(QStringLiteral("%1"), 0, 0);
}

const QAbstractItemModel *shown(const WindowHarness &h)
{
    return h.widget<QTableView>("tableView")->model();
}

int rowOf(const WindowHarness &h, const QString &name)
{
    for (int row = 0; row < shown(h)->rowCount(); ++row) {
        if (h.cell(row, 0) == name)
            return row;
    }
    return -1;
}

QVariant cellData(const WindowHarness &h, const QString &name, int column, int role)
{
    return shown(h)->index(rowOf(h, name), column).data(role);
}

QString tip(const WindowHarness &h, const QString &name, int column = 0)
{
    return cellData(h, name, column, Qt::ToolTipRole).toString();
}

QString selectedName(const WindowHarness &h)
{
    const std::optional<TKelvaroReply> record = h.list()->selectedRecord();
    return record ? QString::fromLatin1(record->nvrName) : QString();
}

// Passes started while `ms` pass.
int passesDuring(QSignalSpy &spy, int ms)
{
    const qsizetype before = spy.size();
    QTest::qWait(ms);
    return int(spy.size() - before);
}

} // namespace

class TestSetupNvrLive : public QObject {
    Q_OBJECT

private slots:
    // Lobby answers at once; Yard from a later search on. With the switch on, Yard comes in
    // marked new; both go (the simulator stops) and are greyed as missing; they come back,
    // Lobby with another name and address, its changed cells marked with the value before.
    // The recorder the user selected stays selected through all of it.
    void rowsComeChangeGoAndComeBack()
    {
        WindowHarness h;
        const QJsonObject yard =
            recorder(QStringLiteral("Yard"), kYard, QStringLiteral("10.77.0.51"),
                     {{QStringLiteral("skipSearches"), 6}});
        QVERIFY(h.open(
            recorders(
                {recorder(QStringLiteral("Lobby"), kLobby, QStringLiteral("10.77.0.50")), yard}),
            {}, liveTiming()));
        QVERIFY(h.waitIdle());
        QCOMPARE(h.window->numberOfRowsInTableView(), 1);
        h.select(0);
        h.widget<QCheckBox>("cbKeepSearching")->click();
        QHeaderView *header = h.widget<QTableView>("tableView")->horizontalHeader();
        const int lastSeen = shown(h)->columnCount() - 2;
        QVERIFY(!header->isSectionHidden(lastSeen));
        QVERIFY(!header->isSectionHidden(lastSeen + 1));

        QTRY_COMPARE_WITH_TIMEOUT(h.window->numberOfRowsInTableView(), 2, 8000);
        // The first search's recorders are the site as found; a later one is new.
        QVERIFY2(tip(h, QStringLiteral("Yard")).startsWith(lead("Row new")),
                 qPrintable(tip(h, QStringLiteral("Yard"))));
        QVERIFY(cellData(h, QStringLiteral("Yard"), 0, Qt::FontRole).value<QFont>().bold());
        QVERIFY(!cellData(h, QStringLiteral("Yard"), 0, Qt::DecorationRole).isNull());
        QCOMPARE(tip(h, QStringLiteral("Lobby")), QStringLiteral("Lobby")); // no state to tell
        QVERIFY(cellData(h, QStringLiteral("Lobby"), 0, Qt::DecorationRole).isNull());
        QCOMPARE(selectedName(h), QStringLiteral("Lobby"));
        QVERIFY(!h.cell(rowOf(h, QStringLiteral("Yard")), lastSeen).isEmpty());
        // Selected, it is seen: no longer new.
        h.select(rowOf(h, QStringLiteral("Yard")));
        QCOMPARE(tip(h, QStringLiteral("Yard")), QStringLiteral("Yard"));
        QVERIFY(!cellData(h, QStringLiteral("Yard"), 0, Qt::FontRole).value<QFont>().bold());

        h.sim.stop();
        QTRY_VERIFY_WITH_TIMEOUT(tip(h, QStringLiteral("Lobby")).startsWith(lead("Row missing")),
                                 4000);
        QTRY_VERIFY_WITH_TIMEOUT(tip(h, QStringLiteral("Yard")).startsWith(lead("Row missing")),
                                 4000);
        QCOMPARE(cellData(h, QStringLiteral("Lobby"), 1, Qt::ForegroundRole).value<QColor>(),
                 QApplication::palette().color(QPalette::Disabled, QPalette::Text));
        QCOMPARE(h.window->numberOfRowsInTableView(), 2);
        // Still selected, but not there to act on.
        QCOMPARE(selectedName(h), QStringLiteral("Yard"));
        QVERIFY(!h.window->getSelcetedNvr());
        QCOMPARE(h.presenter.shown.size(), 0); // passes that heard nobody say nothing

        QVERIFY(h.sim.start(
            recorders({recorder(QStringLiteral("Hall"), kLobby, QStringLiteral("10.77.0.61")),
                       recorder(QStringLiteral("Yard"), kYard, QStringLiteral("10.77.0.51"))})));
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(h, QStringLiteral("Hall")) >= 0, 4000);
        QCOMPARE(rowOf(h, QStringLiteral("Lobby")), -1);
        QCOMPARE(tip(h, QStringLiteral("Hall"), 0), text("Row was").arg(QStringLiteral("Lobby")));
        QCOMPARE(tip(h, QStringLiteral("Hall"), 1),
                 text("Row was").arg(QStringLiteral("10.77.0.50")));
        QVERIFY(cellData(h, QStringLiteral("Hall"), 1, Qt::BackgroundRole).isValid());
        QVERIFY(!cellData(h, QStringLiteral("Hall"), 2, Qt::BackgroundRole).isValid());
        QVERIFY2(tip(h, QStringLiteral("Yard")).startsWith(lead("Row back")),
                 qPrintable(tip(h, QStringLiteral("Yard"))));
        QCOMPARE(selectedName(h), QStringLiteral("Yard"));
        QVERIFY(h.window->getSelcetedNvr());
        QCOMPARE(rowOf(h, QStringLiteral("Hall")), 0); // rows keep their places
        // The change stays marked through later passes, until the user selects the row.
        QSignalSpy passes(&h.window->liveSite(), &LiveSite::listChanged);
        QTRY_VERIFY_WITH_TIMEOUT(passes.size() >= 2, 4000);
        QCOMPARE(tip(h, QStringLiteral("Hall"), 1),
                 text("Row was").arg(QStringLiteral("10.77.0.50")));
        h.select(rowOf(h, QStringLiteral("Hall")));
        QCOMPARE(tip(h, QStringLiteral("Hall"), 0), QStringLiteral("Hall"));
        QVERIFY(!cellData(h, QStringLiteral("Hall"), 1, Qt::BackgroundRole).isValid());
    }

    // The selected recorder's address changes on the network: the LAN panel shows the new
    // one, so that Apply cannot send the old one back; but not over what the user typed.
    void panelFollowsTheSelectedRecorderUnlessEdited()
    {
        WindowHarness h;
        const auto site = [](const QString &ip) {
            return recorders({recorder(QStringLiteral("Lobby"), kLobby, ip)});
        };
        QVERIFY(h.open(site(QStringLiteral("10.77.0.50")), {}, liveTiming()));
        QVERIFY(h.waitIdle());
        h.select(0);
        QCOMPARE(h.fieldTexts(0).last(), QStringLiteral("50"));
        h.widget<QCheckBox>("cbKeepSearching")->click();
        h.sim.stop();
        QVERIFY(h.sim.start(site(QStringLiteral("10.77.0.61"))));
        QTRY_COMPARE_WITH_TIMEOUT(h.fieldTexts(0).last(), QStringLiteral("61"), 4000);
        QCOMPARE(selectedName(h), QStringLiteral("Lobby"));

        QLineEdit *last = h.widget<QLineEdit>("edIP4");
        last->selectAll();
        QTest::keyClicks(last, QStringLiteral("77"));
        h.sim.stop();
        QVERIFY(h.sim.start(site(QStringLiteral("10.77.0.62"))));
        QTRY_COMPARE_WITH_TIMEOUT(h.cell(0, 1), QStringLiteral("10.77.0.62"), 4000);
        QSignalSpy passes(&h.window->liveSite(), &LiveSite::listChanged);
        QTRY_VERIFY_WITH_TIMEOUT(passes.size() >= 1, 4000);
        QCOMPARE(h.fieldTexts(0).last(), QStringLiteral("77"));
    }

    // The known recorders file is rewritten whole: passes that bring nothing new leave it
    // alone, a newcomer is written at once, and the last-seen times when the window closes.
    void knownFileWrittenForNewsAndAtClose()
    {
        WindowHarness h;
        const QJsonObject yard =
            recorder(QStringLiteral("Yard"), kYard, QStringLiteral("10.77.0.51"),
                     {{QStringLiteral("skipSearches"), 8}});
        QVERIFY(h.open(
            recorders(
                {recorder(QStringLiteral("Lobby"), kLobby, QStringLiteral("10.77.0.50")), yard}),
            {}, liveTiming()));
        QVERIFY(h.waitIdle());
        QTRY_COMPARE(h.window->liveSite().pendingFileRequests(), 0);
        const auto fileText = [&h] {
            QFile file(h.knownFile);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray first = fileText();
        QVERIFY(first.contains(kLobby.toLatin1()));
        QSignalSpy passes(&h.window->liveSite(), &LiveSite::listChanged);
        h.widget<QCheckBox>("cbKeepSearching")->click();
        QTRY_VERIFY_WITH_TIMEOUT(passes.size() >= 2 && h.window->numberOfRowsInTableView() == 1,
                                 4000);
        QCOMPARE(fileText(), first);
        QTRY_VERIFY_WITH_TIMEOUT(fileText().contains(kYard.toLatin1()), 8000);
        QTRY_COMPARE(h.window->liveSite().pendingFileRequests(), 0);
        const QDateTime seenWithYard =
            findKnown(KnownRecorders(h.knownFile).read().recorders, kLobby)->lastSeen;
        QTest::qWait(1500); // passes of a later second, not written
        QCOMPARE(findKnown(KnownRecorders(h.knownFile).read().recorders, kLobby)->lastSeen,
                 seenWithYard);
        h.window->close();
        QTRY_COMPARE(h.window->liveSite().pendingFileRequests(), 0);
        QVERIFY(findKnown(KnownRecorders(h.knownFile).read().recorders, kLobby)->lastSeen >
                seenWithYard);
    }

    // A pass that hears nobody is an empty pass: no retries and no alert. No pass starts
    // while the window is busy (its buttons off, as during an apply) or a dialog is open.
    void emptyPassesAndNoPassWhileBusy()
    {
        WindowHarness h;
        QVERIFY(h.open(recorders({}), {}, liveTiming()));
        QVERIFY(h.waitIdle());
        QCOMPARE(h.window->searchEngine().passesStarted(), 6);
        QCOMPARE(h.presenter.shown.size(), 1); // "No device found", once
        QSignalSpy passes(&h.window->searchEngine(), &SearchFlow::passStarted);
        h.widget<QCheckBox>("cbKeepSearching")->click();
        QVERIFY(passesDuring(passes, 1500) >= 3);
        QCOMPARE(h.presenter.shown.size(), 1);
        QCOMPARE(h.window->searchEngine().retriesLeft(), 0);
        QVERIFY(h.buttonsOn()); // nothing of a search shows
        QVERIFY(!h.widget("contentBox")->isVisible());

        h.window->disableButton();
        QTest::qWait(400); // a pass under way ends
        QCOMPARE(passesDuring(passes, 800), 0);
        h.window->enableButton();
        QVERIFY(passesDuring(passes, 800) >= 1);

        QDialog dialog(h.window.get());
        dialog.open();
        QTest::qWait(400);
        QCOMPARE(passesDuring(passes, 800), 0);
        dialog.close();
        QVERIFY(passesDuring(passes, 800) >= 1);

        // Off, it stops.
        h.widget<QCheckBox>("cbKeepSearching")->click();
        QTest::qWait(300);
        QCOMPARE(passesDuring(passes, 800), 0);
    }

    // Off by default, so the window searches once, as it always did; the switches are kept
    // in the window state for the next start.
    void switchesOffByDefaultAndKept()
    {
        QTemporaryDir dir;
        const QString stateFile = dir.filePath(QStringLiteral("window-state.conf"));
        const QByteArray site =
            recorders({recorder(QStringLiteral("Lobby"), kLobby, QStringLiteral("10.77.0.50"))});
        {
            WindowHarness h;
            h.stateFile = stateFile;
            QVERIFY(h.open(site, {}, liveTiming()));
            QVERIFY(h.waitIdle());
            QVERIFY(!h.widget<QCheckBox>("cbKeepSearching")->isChecked());
            QVERIFY(!h.widget<QCheckBox>("cbShowKnown")->isChecked());
            QSignalSpy passes(&h.window->searchEngine(), &SearchFlow::passStarted);
            QCOMPARE(passesDuring(passes, 800), 0);
            h.widget<QCheckBox>("cbKeepSearching")->click();
            h.widget<QCheckBox>("cbShowKnown")->click();
            h.window->close();
        }
        WindowHarness again;
        again.stateFile = stateFile;
        QVERIFY(again.open(site, {}, liveTiming()));
        QVERIFY(again.waitIdle());
        QVERIFY(again.widget<QCheckBox>("cbKeepSearching")->isChecked());
        QVERIFY(again.widget<QCheckBox>("cbShowKnown")->isChecked());
        QSignalSpy passes(&again.window->searchEngine(), &SearchFlow::passStarted);
        QVERIFY(passesDuring(passes, 800) >= 1);
        QHeaderView *header = again.widget<QTableView>("tableView")->horizontalHeader();
        QVERIFY(!header->isSectionHidden(shown(again)->columnCount() - 1));
    }

    // A note written in the list goes to the known recorders file (the one scoutrel-cli
    // reads), and the filter finds it; a known recorder not found now is listed greyed with
    // when it was last seen, and cannot be acted on.
    void notesAndKnownRecordersNotFound()
    {
        WindowHarness h;
        const QDateTime yesterday = QDateTime::currentDateTimeUtc().addDays(-1);
        QVERIFY(KnownRecorders(h.knownFile)
                    .update([&](QList<KnownRecorder> &known) {
                        markSeen(known,
                                 {QJsonObject{{QStringLiteral("mac"), kOld},
                                              {QStringLiteral("name"), QStringLiteral("Old")},
                                              {QStringLiteral("ip"), QStringLiteral("10.77.0.9")},
                                              {QStringLiteral("version"), QStringLiteral("1.5")}}},
                                 yesterday);
                        setNote(known, kOld, QStringLiteral("rack 2"));
                        return true;
                    })
                    .ok());
        QVERIFY(h.open(
            recorders({recorder(QStringLiteral("Lobby"), kLobby, QStringLiteral("10.77.0.50"))}),
            {}, liveTiming()));
        QVERIFY(h.waitIdle());
        QCOMPARE(h.window->numberOfRowsInTableView(), 1);
        h.widget<QCheckBox>("cbShowKnown")->click();
        QCOMPARE(h.window->numberOfRowsInTableView(), 2);
        const int note = shown(h)->columnCount() - 1;
        const QString old = QStringLiteral("Old");
        QCOMPARE(h.cell(rowOf(h, old), 1), QStringLiteral("10.77.0.9"));
        QCOMPARE(h.cell(rowOf(h, old), 6), QStringLiteral("1.5"));
        QCOMPARE(h.cell(rowOf(h, old), note), QStringLiteral("rack 2"));
        QCOMPARE(tip(h, old),
                 text("Row not found")
                     .arg(RowStateModel::timeText(yesterday, QDateTime::currentDateTime())));
        QCOMPARE(h.cell(rowOf(h, old), note - 1),
                 RowStateModel::timeText(yesterday, QDateTime::currentDateTime()));
        QVERIFY(cellData(h, old, 0, Qt::FontRole).value<QFont>().italic());
        h.select(rowOf(h, old));
        QVERIFY(!h.window->getSelcetedNvr());
        QVERIFY(h.fieldsDisabled());

        // Lobby's note, written at the keyboard: F2 on the row opens its note cell.
        auto *model = const_cast<QAbstractItemModel *>(shown(h));
        QTableView *table = h.widget<QTableView>("tableView");
        h.select(rowOf(h, QStringLiteral("Lobby")));
        table->setFocus();
        QTest::keyClick(table, Qt::Key_F2);
        auto *editor = table->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor && editor->isVisible());
        QTest::keyClicks(editor, QStringLiteral("  left of the switch "));
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(h.cell(rowOf(h, QStringLiteral("Lobby")), note),
                 QStringLiteral("left of the switch"));
        QTRY_COMPARE(h.window->liveSite().pendingFileRequests(), 0);
        const QList<KnownRecorder> kept = KnownRecorders(h.knownFile).read().recorders;
        QVERIFY(findKnown(kept, kLobby));
        QCOMPARE(findKnown(kept, kLobby)->note, QStringLiteral("left of the switch"));
        QVERIFY(findKnown(kept, kLobby)->lastSeen.isValid()); // the search marked it seen
        QCOMPARE(findKnown(kept, kOld)->note, QStringLiteral("rack 2"));
        QTest::keyClicks(h.widget<QLineEdit>("edFilter"), QStringLiteral("SWITCH"));
        QCOMPARE(h.window->numberOfRowsInTableView(), 1);
        QCOMPARE(h.cell(0, 0), QStringLiteral("Lobby"));
        // The export has it too.
        const QString exported = h.stateDir.filePath(QStringLiteral("export.json"));
        h.presenter.saveAnswers.push_back(exported);
        h.list()->exportList(true);
        QFile file(exported);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray rows = QJsonDocument::fromJson(file.readAll()).array();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).toObject().value(QStringLiteral("note")).toString(),
                 QStringLiteral("left of the switch"));
        h.presenter.shown.clear();

        // A note the file refuses is said, and the cell shows the note kept.
        h.widget<QLineEdit>("edFilter")->clear();
        QVERIFY(model->setData(model->index(rowOf(h, QStringLiteral("Lobby")), note),
                               QString(kNoteLengthLimit + 1, u'x')));
        QTRY_COMPARE(h.presenter.shown.size(), 1);
        QVERIFY2(h.presenter.shown.at(0).message.startsWith(lead("Note not kept")),
                 qPrintable(h.presenter.shown.at(0).message));
        QTRY_COMPARE(h.cell(rowOf(h, QStringLiteral("Lobby")), note),
                     QStringLiteral("left of the switch"));

        // Off, only the recorders found.
        h.widget<QCheckBox>("cbShowKnown")->click();
        QCOMPARE(h.window->numberOfRowsInTableView(), 1);
    }
};

QTEST_MAIN(TestSetupNvrLive)
#include "test_setup_nvr_live.moc"
