/*
 * Drives the whole window through a WindowHarness against three simulated recorders and checks
 * what its table shows, copies, exports and remembers. Each scenario opens its own window on the
 * answers of threeRecorders() and waits until the search is idle before it reads or clicks. Cells
 * are read through the model the table view itself uses, so row numbers here are rows as
 * displayed, after sorting and filtering. Only the last scenario joins two windows, by giving both
 * the same state file.
 */
#include "WindowHarness.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QStandardPaths>

using namespace scoutrel::test;

namespace {

QJsonObject site(const char *name, const char *mac, const char *ip, const char *model)
{
    return recorder(QLatin1String(name), QLatin1String(mac), QLatin1String(ip),
                    {{QStringLiteral("model"), QLatin1String(model)}});
}

// Attic, yard and Barn, answering in this order.
QByteArray threeRecorders()
{
    // The values keep the possible orders apart: answered is Attic, yard, Barn; by name or MAC it
    // is Attic, Barn, yard; by address it is yard, Barn, Attic. Attic and Barn share a model, so a
    // filter on it leaves two rows.
    return recorders({site("Attic", "00:11:22:33:44:01", "10.77.0.100", "XRV-2000"),
                      site("yard", "00:11:22:33:44:66", "10.77.0.9", "XRV-4000"),
                      site("Barn", "00:11:22:33:44:02", "10.77.0.10", "XRV-2000")});
}

// Takes the display text of one column from top to bottom. The section is the model's column
// number, so hiding a column does not shift the others.
QStringList column(const WindowHarness &h, int section)
{
    QStringList out;
    const QAbstractItemModel *model = h.widget<QTableView>("tableView")->model();
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, section).data().toString();
    return out;
}

void clickHeader(const WindowHarness &h, int section)
{
    QHeaderView *header = h.widget<QTableView>("tableView")->horizontalHeader();
    // The position is taken in the viewport, so it follows horizontal scrolling, and lies 5 pixels
    // inside the section, clear of its very edge, where a header takes a press as the start of a
    // resize. The section has to be visible for the click to reach it.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
}

} // namespace

// The list as installers use it: sorted by any header, narrowed by the filter box, its columns
// shown or hidden from the header's menu, and all of it kept for the next start.
class TestSetupNvrList : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots, and a failure here keeps them from running.
    void initTestCase() { scoutrel::test::requirePrivateNetworkNamespace(); }

    void sortsByAnyHeader()
    {
        WindowHarness h;
        QVERIFY(h.open(threeRecorders()));
        QVERIFY(h.waitIdle());
        // Before any click: the order the recorders answered in.
        QCOMPARE(column(h, 0), (QStringList{QStringLiteral("Attic"), QStringLiteral("yard"),
                                            QStringLiteral("Barn")}));
        clickHeader(h, 1);
        QCOMPARE(column(h, 1),
                 (QStringList{QStringLiteral("10.77.0.9"), QStringLiteral("10.77.0.10"),
                              QStringLiteral("10.77.0.100")}));
        clickHeader(h, 0);
        QCOMPARE(column(h, 0), (QStringList{QStringLiteral("Attic"), QStringLiteral("Barn"),
                                            QStringLiteral("yard")}));
        // The first click on a header sorts ascending, a second one on the same header turns the
        // order round.
        clickHeader(h, 0);
        QCOMPARE(column(h, 0).first(), QStringLiteral("yard"));
        // Selection and Apply act on the row as shown.
        h.select(0);
        // Shown row 0 is yard, which answered second. A row number used without mapping it back
        // through the sort would pick Attic, whose last octet is 100.
        QCOMPARE(h.window->getSelcetedNvr()->ip[3], quint8(9));
        // A new search keeps the chosen order.
        QTest::mouseClick(h.widget("lbFresh"), Qt::LeftButton);
        QVERIFY(h.waitIdle());
        // Descending by name is still in force; the bare order of the answers would put Attic
        // first.
        QCOMPARE(column(h, 0), (QStringList{QStringLiteral("yard"), QStringLiteral("Barn"),
                                            QStringLiteral("Attic")}));
    }

    void filterBoxNarrowsTheList_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("name, any case")
            << QStringLiteral("YARD") << QStringList{QStringLiteral("yard")};
        QTest::newRow("address") << QStringLiteral("10.77.0.10")
                                 << QStringList{QStringLiteral("Attic"), QStringLiteral("Barn")};
        QTest::newRow("MAC") << QStringLiteral("44:02") << QStringList{QStringLiteral("Barn")};
        QTest::newRow("model") << QStringLiteral("xrv-4") << QStringList{QStringLiteral("yard")};
        QTest::newRow("nothing matches") << QStringLiteral("garage") << QStringList();
        // Spaces alone count as no filter, so all three rows stay, in the order they answered.
        QTest::newRow("blank") << QStringLiteral("  ")
                               << QStringList{QStringLiteral("Attic"), QStringLiteral("yard"),
                                              QStringLiteral("Barn")};
    }
    void filterBoxNarrowsTheList()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, names);
        WindowHarness h;
        QVERIFY(h.open(threeRecorders()));
        QVERIFY(h.waitIdle());
        QTest::keyClicks(h.widget<QLineEdit>("edFilter"), filter);
        QCOMPARE(column(h, 0), names);
        QCOMPARE(h.window->numberOfRowsInTableView(), int(names.size()));
        // With "garage" no row is left to select. Otherwise shown row 0 has to lead to the right
        // recorder: for "44:02" that is Barn, the last to answer, and the panel's last octet must
        // then read 10.
        if (!names.isEmpty()) {
            h.select(0);
            QCOMPARE(QString::fromLatin1(h.window->getSelcetedNvr()->nvrName), names.first());
            QCOMPARE(h.widget<QLineEdit>("edIP4")->text(),
                     QString::number(h.window->getSelcetedNvr()->ip[3]));
        }
    }

    void copiesARowOrACellByKey()
    {
        WindowHarness h;
        QVERIFY(h.open(threeRecorders()));
        QVERIFY(h.waitIdle());
        QTableView *table = h.widget<QTableView>("tableView");
        // Hidden columns are left out of the copy: the text of column 7 is followed by t0 from
        // column 9, with a single tab between and no port.
        table->horizontalHeader()->setSectionHidden(8, true);
        table->horizontalHeader()->setSectionHidden(10, true);
        h.select(1);
        table->setFocus();
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("yard\t10.77.0.9\t255.255.255.0\t10.77.0.1\t00:11:22:33:44:66\t"
                                "XRV-4000\t1\t") +
                     text("List fixed") + QStringLiteral("\tt0"));
        // With Shift only the current cell is copied, so the current index is put on the MAC
        // column of yard's row first.
        table->setCurrentIndex(table->model()->index(1, 4));
        QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("00:11:22:33:44:66"));
    }

    void exportsTheListAsShown_data()
    {
        QTest::addColumn<bool>("json");
        QTest::newRow("CSV, Ctrl+E") << false;
        QTest::newRow("JSON, Ctrl+Shift+E") << true;
    }
    void exportsTheListAsShown()
    {
        QFETCH(bool, json);
        WindowHarness h;
        QVERIFY(h.open(threeRecorders()));
        QVERIFY(h.waitIdle());
        // The filter and the sort are set before the export because the file has to follow both:
        // yard must be absent from either format.
        QTest::keyClicks(h.widget<QLineEdit>("edFilter"), QStringLiteral("XRV-2000"));
        clickHeader(h, 0); // Attic, Barn
        QTemporaryDir dir;
        const QString path =
            dir.filePath(json ? QStringLiteral("list.json") : QStringLiteral("list.csv"));
        // The answer has to be queued before the key press, since the save dialog is asked for
        // while the key is handled.
        h.presenter.saveAnswers = {path};
        h.widget("tableView")->setFocus();
        QTest::keyClick(h.widget("tableView"), Qt::Key_E,
                        json ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        QCOMPARE(h.presenter.kinds(), QStringList{QStringLiteral("saveFile")});
        // The dialog starts in the user's documents, not in the folder the program ran from.
        QVERIFY(h.presenter.shown[0].button.startsWith(
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u'/'));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        if (json) {
            const QJsonArray rows = QJsonDocument::fromJson(content).array();
            QCOMPARE(rows.size(), 2);
            QCOMPARE(rows[0].toObject().value(QStringLiteral("name")).toString(),
                     QStringLiteral("Attic"));
            QCOMPARE(rows[1].toObject().value(QStringLiteral("mac")).toString(),
                     QStringLiteral("00:11:22:33:44:02"));
            // The same 15 fields as the CSV header: nine from name to httpPort, six from interface
            // to note.
            QCOMPARE(rows[0].toObject().keys().size(), 15);
            // Where the recorder answered, as scoutrel-cli search --json gives it.
            QCOMPARE(rows[0].toObject().value(QStringLiteral("interface")).toString(),
                     QStringLiteral("t0"));
            QCOMPARE(rows[0].toObject().value(QStringLiteral("localAddress")).toString(),
                     QStringLiteral("10.77.0.1"));
        } else {
            // Compared byte for byte, so the field order, the CRLF after each line, the last one
            // included, and the comma before an empty note are all part of the format.
            QCOMPARE(
                content,
                QByteArray(
                    "name,ip,netmask,gateway,mac,model,version,dhcp,httpPort,"
                    "interface,localAddress,reached,onLocalNetwork,sharedAddress,note\r\n"
                    "Attic,10.77.0.100,255.255.255.0,10.77.0.1,00:11:22:33:44:01,XRV-2000,1,0,80,"
                    "t0,10.77.0.1,broadcast,true,false,\r\n"
                    "Barn,10.77.0.10,255.255.255.0,10.77.0.1,00:11:22:33:44:02,XRV-2000,1,0,80,"
                    "t0,10.77.0.1,broadcast,true,false,\r\n"));
        }
        // The list's own menu holds the same four actions.
        QCOMPARE(h.list()->listActions().size(), 4);
        // Index 2 exists only because the size was checked just above.
        QVERIFY(!h.list()->listActions()[2]->text().isEmpty());
    }

    void columnsChosenAndSortKeptForTheNextStart()
    {
        QTemporaryDir dir;
        const QString stateFile = dir.filePath(QStringLiteral("window-state.conf"));
        {
            // The first window lives in its own block, so it is gone before the second one opens
            // and the state file is all that passes between them.
            WindowHarness h;
            h.stateFile = stateFile;
            QVERIFY(h.open(threeRecorders()));
            QVERIFY(h.waitIdle());
            QHeaderView *header = h.widget<QTableView>("tableView")->horizontalHeader();
            QMenu *menu = h.list()->columnMenu();
            QAction *port = menu->findChild<QAction *>(QStringLiteral("actionColumn8"));
            QAction *name = menu->findChild<QAction *>(QStringLiteral("actionColumn0"));
            // Both actions are looked up by object name, and a null one has to stop the test here,
            // before it is used.
            QVERIFY(port && name);
            QVERIFY(!name->isEnabled()); // the name column always shows
            QVERIFY(!header->isSectionHidden(8));
            port->toggle();
            QVERIFY(header->isSectionHidden(8));
            clickHeader(h, 4); // by MAC
            header->resizeSection(0, 177);
            h.window->close();
            QCOMPARE(h.terminations, 1);
            // No waiting here: the state must be on disk by the time close() returns.
            QVERIFY(QFileInfo::exists(stateFile));
        }
        WindowHarness again;
        again.stateFile = stateFile;
        QVERIFY(again.open(threeRecorders()));
        QVERIFY(again.waitIdle());
        QHeaderView *header = again.widget<QTableView>("tableView")->horizontalHeader();
        QVERIFY(header->isSectionHidden(8));
        QCOMPARE(header->sortIndicatorSection(), 4);
        QCOMPARE(header->sectionSize(0), 177);
        // MACs end in 01, 02 and 66, so this order shows that the restored sort is applied to the
        // new rows and not only drawn as an indicator in the header.
        QCOMPARE(column(again, 0), (QStringList{QStringLiteral("Attic"), QStringLiteral("Barn"),
                                                QStringLiteral("yard")}));
    }
};

QTEST_MAIN(TestSetupNvrList)
#include "test_setup_nvr_list.moc"
