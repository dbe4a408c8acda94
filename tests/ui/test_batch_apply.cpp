#include "WindowHarness.h"
#include "flow/PlanReader.h"
#include "support/RecorderChangeLock.h"
#include "ui/BatchApply.h"
#include "ui/PlanPreview.h"

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QSignalSpy>
#include <QStackedWidget>

#include <initializer_list>

using namespace scoutrel::test;

namespace {

// Shown by address: Lobby .50, Yard .51, Gate .52, Kiosk .53, and Depot .60, which no plan
// of these tests changes. Yard takes the password 1234 (version 1.5), Gate another, Lobby and
// Kiosk the default account.
QByteArray site()
{
    return recorders({recorder(QStringLiteral("Lobby"), QStringLiteral("00:11:22:33:44:50"),
                               QStringLiteral("10.77.0.50")),
                      recorder(QStringLiteral("Yard"), QStringLiteral("00:11:22:33:44:51"),
                               QStringLiteral("10.77.0.51"),
                               {{QStringLiteral("version"), QStringLiteral("1.5")},
                                {QStringLiteral("password"), QStringLiteral("1234")}}),
                      recorder(QStringLiteral("Gate"), QStringLiteral("00:11:22:33:44:52"),
                               QStringLiteral("10.77.0.52"),
                               {{QStringLiteral("password"), QStringLiteral("other")}}),
                      recorder(QStringLiteral("Kiosk"), QStringLiteral("00:11:22:33:44:53"),
                               QStringLiteral("10.77.0.53")),
                      recorder(QStringLiteral("Depot"), QStringLiteral("00:11:22:33:44:60"),
                               QStringLiteral("10.77.0.60"))});
}

QStringList texts(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *text : list)
        out << QString::fromUtf8(text);
    return out;
}

QStringList column(WindowHarness &h, int column)
{
    QAbstractItemModel *model = h.widget<QTableView>("tvPlan")->model();
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, column).data().toString();
    return out;
}

QStringList targets(const WindowHarness &h, int op)
{
    QStringList out;
    for (const QJsonObject &entry : requestLog(h.sim, op))
        out << entry.value(QStringLiteral("to")).toString();
    return out;
}

} // namespace

// Several recorders at once from the window: addresses handed out over the selection, the
// plan checked as a whole, applied with one account and proven by the search after it.
class TestBatchApply : public QObject {
    Q_OBJECT

private:
    // Opens the window on the site sorted by address, selects the first four rows with a
    // click and a Shift click and hands out addresses from `first`.
    bool openAndAssign(WindowHarness &h, const QString &first)
    {
        if (!h.open(site()) || !h.waitIdle())
            return false;
        QTableView *table = h.widget<QTableView>("tableView");
        table->sortByColumn(1, Qt::AscendingOrder);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                          table->visualRect(table->model()->index(0, 0)).center());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          table->visualRect(table->model()->index(3, 0)).center());
        QCoreApplication::processEvents();
        if (h.window->getSelcetedNvr() || h.list()->selectedRecords().size() != 4)
            return false;
        // Several selected: the LAN page shows the plan in place of one recorder's panel.
        if (h.widget<QStackedWidget>("lanPage")->currentWidget() != h.widget("batchPanel"))
            return false;
        h.widget<QLineEdit>("edPlanFirst")->setText(first);
        h.widget<QLineEdit>("edPlanNetmask")->setText(QStringLiteral("255.255.255.0"));
        h.widget<QLineEdit>("edPlanGateway")->setText(QStringLiteral("10.77.0.1"));
        QTest::mouseClick(h.widget("btAssign"), Qt::LeftButton);
        return h.widget<QTableView>("tvPlan")->model()->rowCount() == 4;
    }

    void edit(WindowHarness &h, int row, int column, const QString &value)
    {
        QAbstractItemModel *model = h.widget<QTableView>("tvPlan")->model();
        QVERIFY(model->flags(model->index(row, column)) & Qt::ItemIsEditable);
        QVERIFY(model->setData(model->index(row, column), value, Qt::EditRole));
    }

private slots:
    void initTestCase() { requirePrivateNetworkNamespace(); }

    // The main path: consecutive addresses past the one Depot holds, one row put back to
    // its own settings, one account asked once for the three changes, a status per row while
    // it runs and at the end, and a summary that names the row not verified.
    void assignApplyAndProve()
    {
        WindowHarness h;
        QVERIFY(openAndAssign(h, QStringLiteral("10.77.0.59")));
        QCOMPARE(column(h, scoutrel::PlanPreview::Recorder),
                 (texts({"Lobby", "Yard", "Gate", "Kiosk"})));
        QCOMPARE(column(h, scoutrel::PlanPreview::Ip),
                 (texts({"10.77.0.59", "10.77.0.61", "10.77.0.62", "10.77.0.63"})));
        QCOMPARE(h.widget<QLabel>("lbPlanNote")->text(), QString());
        edit(h, 0, scoutrel::PlanPreview::Ip, QStringLiteral("10.77.0.50")); // Lobby's own

        QString title;
        h.presenter.answers.push_back([&](QDialog *dialog) {
            title = dialog->findChild<QLabel *>(QStringLiteral("lbTitle"))->text();
            return ScriptedModalPresenter::ok(QStringLiteral("admin"),
                                              QStringLiteral("1234"))(dialog);
        });
        QTest::mouseClick(h.widget("btApplyPlan"), Qt::LeftButton);
        QCOMPARE(h.presenter.kinds(), QStringList{QStringLiteral("confirmPassword")});
        QVERIFY2(title.contains(text("Dialog recorders").arg(3)), qPrintable(title));
        // Under way: one bar, and every row with its status.
        QVERIFY(h.widget<QProgressBar>("pbPlan")->isVisible());
        QVERIFY(!h.widget("btApplyPlan")->isEnabled());
        QVERIFY(h.buttonsOff());
        QCOMPARE(column(h, scoutrel::PlanPreview::Status).first(), text("Plan status unchanged"));
        QCOMPARE(column(h, scoutrel::PlanPreview::Status).at(1), text("Plan status waiting"));

        const QString summary =
            text("Plan summary").arg(2).arg(3).arg(1) + u'\n' +
            text("Plan not verified")
                .arg(text("Plan row status")
                         .arg(QStringLiteral("Gate"), text("Plan status refused")));
        QTRY_COMPARE_WITH_TIMEOUT(h.widget<QLabel>("lbPlanNote")->text(), summary, 20000);
        QCOMPARE(column(h, scoutrel::PlanPreview::Status),
                 (QStringList{text("Plan status unchanged"), text("Plan status verified"),
                              text("Plan status refused"), text("Plan status verified")}));
        QVERIFY(!h.widget<QProgressBar>("pbPlan")->isVisible());
        QVERIFY(h.buttonsOn());
        // The plan stays in view after the search that proved it.
        QCOMPARE(h.widget<QStackedWidget>("lanPage")->currentWidget(), h.widget("batchPanel"));

        // Nothing went to Lobby; Gate refused both accounts, so its settings never went out.
        QVERIFY(!targets(h, 163).contains(QStringLiteral("00:11:22:33:44:50")));
        QStringList sent = targets(h, 162);
        sent.sort();
        QCOMPARE(sent, (texts({"00:11:22:33:44:51", "00:11:22:33:44:53"})));
        // The list shows where they are now.
        QStringList addresses;
        for (int row = 0; row < h.list()->records().size(); ++row)
            addresses << h.cell(row, 1);
        QVERIFY(addresses.contains(QStringLiteral("10.77.0.61")));
        QVERIFY(addresses.contains(QStringLiteral("10.77.0.63")));
        QVERIFY(addresses.contains(QStringLiteral("10.77.0.50")));
    }

    // A plan the whole-plan checks refuse says why row by row as soon as it is edited, and
    // Apply then asks nothing and sends nothing.
    void refusedPlan_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("problem");
        const int ip = scoutrel::PlanPreview::Ip;
        QTest::newRow("two rows on one address")
            << 2 << ip << "10.77.0.59"
            << text("Plan row problem")
                   .arg(3)
                   .arg(QStringLiteral("Gate"),
                        text("Plan same address").arg(QStringLiteral("10.77.0.59")).arg(1));
        QTest::newRow("the address of a recorder outside the plan")
            << 3 << ip << "10.77.0.60"
            << text("Plan row problem")
                   .arg(4)
                   .arg(QStringLiteral("Kiosk"),
                        text("Address of another recorder")
                                .arg(QStringLiteral("Depot (00:11:22:33:44:60)"),
                                     QStringLiteral("10.77.0.60")) +
                            u' ' + text("Plan keeps address"));
        QTest::newRow("this computer's address")
            << 1 << ip << "10.77.0.1"
            << text("Plan row problem")
                   .arg(2)
                   .arg(QStringLiteral("Yard"),
                        text("Address of this computer").arg(QStringLiteral("10.77.0.1")));
        QTest::newRow("gateway outside the network")
            << 0 << int(scoutrel::PlanPreview::Gateway) << "10.78.0.1"
            << text("Plan row problem")
                   .arg(1)
                   .arg(QStringLiteral("Lobby"),
                        text("Gateway outside subnet")
                            .arg(QStringLiteral("10.78.0.1"), QStringLiteral("10.77.0.59"),
                                 QStringLiteral("255.255.255.0")));
        QTest::newRow("no such address")
            << 0 << ip << "10.77.0.300"
            << text("Plan row problem").arg(1).arg(QStringLiteral("Lobby"), QString());
    }
    void refusedPlan()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, value);
        QFETCH(QString, problem);
        WindowHarness h;
        QVERIFY(openAndAssign(h, QStringLiteral("10.77.0.59")));
        edit(h, row, column, value);
        const QString note = h.widget<QLabel>("lbPlanNote")->text();
        QVERIFY2(note.startsWith(problem), qPrintable(note));
        QTest::mouseClick(h.widget("btApplyPlan"), Qt::LeftButton);
        QCOMPARE(h.widget<QLabel>("lbPlanNote")->text(), note);
        QVERIFY(h.presenter.shown.isEmpty());
        QVERIFY(h.buttonsOn());
        QTest::qWait(300);
        QCOMPARE(requestLog(h.sim, 163).size(), 0);
        QCOMPARE(requestLog(h.sim, 162).size(), 0);
    }

    // An address outside every network of this computer passes the plan's checks, but the
    // window asks first, as before one recorder's apply; going back sends nothing.
    void outsideTheNetworksAsksFirst_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("back") << false;
        QTest::newRow("on") << true;
    }
    void outsideTheNetworksAsksFirst()
    {
        QFETCH(bool, goOn);
        WindowHarness h;
        QVERIFY(openAndAssign(h, QStringLiteral("10.77.0.70")));
        edit(h, 3, scoutrel::PlanPreview::Ip, QStringLiteral("10.79.0.5"));
        edit(h, 3, scoutrel::PlanPreview::Gateway, QStringLiteral("10.79.0.1"));
        QCOMPARE(h.widget<QLabel>("lbPlanNote")->text(), QString());
        h.presenter.questionAnswers.push_back(goOn);
        h.presenter.answers.push_back(ScriptedModalPresenter::cancel());
        QTest::mouseClick(h.widget("btApplyPlan"), Qt::LeftButton);
        QCOMPARE(h.presenter.shown.first().kind, QStringLiteral("question"));
        QVERIFY2(h.presenter.shown.first().message.startsWith(
                     text("Plan row problem").arg(4).arg(QStringLiteral("Kiosk"), QString())),
                 qPrintable(h.presenter.shown.first().message));
        QCOMPARE(h.presenter.kinds(),
                 goOn ? (texts({"question", "confirmPassword"})) : texts({"question"}));
        QTest::qWait(300);
        QCOMPARE(requestLog(h.sim, 163).size(), 0);
    }

    // Addresses run out at the end of the network: the rows left without one refuse the plan.
    void networkUsedUp()
    {
        WindowHarness h;
        QVERIFY(openAndAssign(h, QStringLiteral("10.77.0.253")));
        QCOMPARE(column(h, scoutrel::PlanPreview::Ip),
                 (texts({"10.77.0.253", "10.77.0.254", "", ""})));
        QVERIFY(!h.window->batchApply().check());
        const QString note = h.widget<QLabel>("lbPlanNote")->text();
        QVERIFY2(
            note.startsWith(text("Plan row problem").arg(3).arg(QStringLiteral("Gate"), QString())),
            qPrintable(note));
        QVERIFY2(
            note.contains(text("Plan row problem").arg(4).arg(QStringLiteral("Kiosk"), QString())),
            qPrintable(note));
    }

    // Another program changing one of the plan's recorders: the plan asks nothing and sends
    // nothing.
    void claimedRecorderStopsThePlan()
    {
        WindowHarness h;
        QVERIFY(openAndAssign(h, QStringLiteral("10.77.0.70")));
        const scoutrel::RecorderChangeLock held =
            scoutrel::RecorderChangeLock::tryTake({0x00, 0x11, 0x22, 0x33, 0x44, 0x52});
        QVERIFY(held.held());
        QTest::mouseClick(h.widget("btApplyPlan"), Qt::LeftButton);
        QCOMPARE(h.presenter.kinds(), QStringList{QStringLiteral("warning")});
        QCOMPARE(h.presenter.shown[0].message, text("Change claimed").arg(QStringLiteral("Gate")));
        QVERIFY(h.buttonsOn());
        QTest::qWait(300);
        QCOMPARE(requestLog(h.sim, 163).size(), 0);
        QCOMPARE(requestLog(h.sim, 162).size(), 0);
    }

    // Cancel in the dialog: nothing is sent and no row has a status.
    void cancelSendsNothing()
    {
        WindowHarness h;
        QVERIFY(openAndAssign(h, QStringLiteral("10.77.0.70")));
        h.presenter.answers.push_back(ScriptedModalPresenter::cancel());
        QTest::mouseClick(h.widget("btApplyPlan"), Qt::LeftButton);
        QCOMPARE(h.presenter.kinds(), QStringList{QStringLiteral("confirmPassword")});
        QCOMPARE(column(h, scoutrel::PlanPreview::Status), QStringList(4, QString()));
        QVERIFY(h.buttonsOn());
        QTest::qWait(300);
        QCOMPARE(requestLog(h.sim, 163).size(), 0);
        QCOMPARE(requestLog(h.sim, 162).size(), 0);
    }

    // DHCP for all, saved as a plan that apply-plan reads, and opened again into the preview
    // after it was changed; a file that is no plan is refused with its line and changes
    // nothing.
    void saveAndOpen()
    {
        WindowHarness h;
        QVERIFY(openAndAssign(h, QStringLiteral("10.77.0.70")));
        h.widget<QCheckBox>("cbPlanDhcp")->setChecked(true);
        QVERIFY(!h.widget("edPlanFirst")->isEnabled());
        QTest::mouseClick(h.widget("btAssign"), Qt::LeftButton);
        QCOMPARE(column(h, scoutrel::PlanPreview::Dhcp), QStringList(4, text("Combo DHCP")));
        QCOMPARE(column(h, scoutrel::PlanPreview::Ip), QStringList(4, QString()));
        // Kiosk gets a fixed address after all.
        QAbstractItemModel *model = h.widget<QTableView>("tvPlan")->model();
        QVERIFY(model->setData(model->index(3, scoutrel::PlanPreview::Dhcp), Qt::Unchecked,
                               Qt::CheckStateRole));
        edit(h, 3, scoutrel::PlanPreview::Ip, QStringLiteral("10.77.0.80"));
        edit(h, 3, scoutrel::PlanPreview::Netmask, QStringLiteral("255.255.255.0"));
        edit(h, 3, scoutrel::PlanPreview::Gateway, QStringLiteral("10.77.0.1"));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("site.csv"));
        h.presenter.saveAnswers.push_back(path);
        QTest::mouseClick(h.widget("btSavePlan"), Qt::LeftButton);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const scoutrel::Plan plan = scoutrel::readPlan(file.readAll());
        file.close();
        QVERIFY(plan.problems.isEmpty());
        QCOMPARE(plan.rows.size(), 4);
        QVERIFY(plan.rows[0].dhcp && plan.rows[1].dhcp && plan.rows[2].dhcp && !plan.rows[3].dhcp);
        QCOMPARE(plan.rows[3].texts[3], QStringLiteral("80"));

        // Assigned again, then the file opened: the preview is the file's.
        h.widget<QCheckBox>("cbPlanDhcp")->setChecked(false);
        QTest::mouseClick(h.widget("btAssign"), Qt::LeftButton);
        h.presenter.openAnswers.push_back(path);
        QTest::mouseClick(h.widget("btOpenPlan"), Qt::LeftButton);
        QCOMPARE(column(h, scoutrel::PlanPreview::Recorder),
                 (texts({"Lobby", "Yard", "Gate", "Kiosk"})));
        QCOMPARE(column(h, scoutrel::PlanPreview::Ip), (texts({"", "", "", "10.77.0.80"})));
        QCOMPARE(column(h, scoutrel::PlanPreview::Now).first(),
                 QStringLiteral("10.77.0.50/255.255.255.0 gw 10.77.0.1"));

        QFile bad(dir.filePath(QStringLiteral("bad.csv")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("mac,ip\n00:11:22:33:44:50,10.77.0.90\n");
        bad.close();
        h.presenter.openAnswers.push_back(bad.fileName());
        QTest::mouseClick(h.widget("btOpenPlan"), Qt::LeftButton);
        QCOMPARE(h.presenter.count(QStringLiteral("warning")), 1);
        QVERIFY(h.presenter.shown.last().message.startsWith(
            text("Plan refused").arg(QDir::toNativeSeparators(bad.fileName()))));
        QCOMPARE(column(h, scoutrel::PlanPreview::Ip), (texts({"", "", "", "10.77.0.80"})));
        QCOMPARE(requestLog(h.sim, 162).size(), 0);
    }
};

QTEST_MAIN(TestBatchApply)
#include "test_batch_apply.moc"
