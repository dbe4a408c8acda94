#include "WindowHarness.h"
#include "ui/DeviceListModel.h"

#include <QAction>
#include <QHeaderView>

using namespace scoutrel::test;

namespace {

const QString kLobby = QStringLiteral("00:11:22:33:44:50");
const QString kYard = QStringLiteral("00:11:22:33:44:51");
const QString kMute = QStringLiteral("00:11:22:33:44:52");

// Lobby still takes the default account, Yard (version 1.5) has a password of its own, and
// Mute answers the search but no configuration request.
QByteArray site()
{
    return recorders({recorder(QStringLiteral("Lobby"), kLobby, QStringLiteral("10.77.0.50")),
                      recorder(QStringLiteral("Yard"), kYard, QStringLiteral("10.77.0.51"),
                               {{QStringLiteral("version"), QStringLiteral("1.5")},
                                {QStringLiteral("password"), QStringLiteral("1234")}}),
                      recorder(QStringLiteral("Mute"), kMute, QStringLiteral("10.77.0.52"),
                               {{QStringLiteral("fault"), QStringLiteral("silent")}})});
}

} // namespace

// "Check default accounts": which recorders still take the default account, into the list's
// Default account column; nothing is changed.
class TestDefaultAccounts : public QObject {
    Q_OBJECT

private:
    // The Default account cell of the recorder named `name`.
    QString answerOf(WindowHarness &h, const QString &name)
    {
        for (int row = 0; row < h.list()->shownRowCount(); ++row) {
            if (h.cell(row, scoutrel::DeviceListModel::kName) == name)
                return h.cell(row, scoutrel::DeviceListModel::kDefaultAccount);
        }
        return QStringLiteral("(no row)");
    }

private slots:
    void initTestCase() { requirePrivateNetworkNamespace(); }

    void check_data()
    {
        QTest::addColumn<bool>("selection");
        QTest::newRow("all listed, by the button") << false;
        QTest::newRow("the selection, from the list's menu") << true;
    }
    void check()
    {
        QFETCH(bool, selection);
        WindowHarness h;
        QVERIFY(h.open(site()));
        QVERIFY(h.waitIdle());
        QTableView *table = h.widget<QTableView>("tableView");
        QVERIFY(
            table->horizontalHeader()->isSectionHidden(scoutrel::DeviceListModel::kDefaultAccount));
        if (selection) {
            // Lobby and Yard, with Ctrl clicks.
            for (int row = 0; row < h.list()->shownRowCount(); ++row) {
                const QString name = h.cell(row, scoutrel::DeviceListModel::kName);
                if (name != QLatin1String("Mute"))
                    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                                      table->visualRect(table->model()->index(row, 0)).center());
            }
            QCOMPARE(h.list()->selectedRecords().size(), 2);
            QAction *action = h.window->findChild<QAction *>(QStringLiteral("actionCheckDefaults"));
            QVERIFY(action);
            action->trigger();
        } else {
            QTest::mouseClick(h.widget("lbCheckDefaults"), Qt::LeftButton);
        }
        QVERIFY(!h.widget("lbCheckDefaults")->isEnabled());
        QVERIFY(!table->horizontalHeader()->isSectionHidden(
            scoutrel::DeviceListModel::kDefaultAccount));
        QCOMPARE(answerOf(h, QStringLiteral("Lobby")), text("Default account checking"));
        QTRY_VERIFY_WITH_TIMEOUT(h.widget("lbCheckDefaults")->isEnabled(), 15000);
        QCOMPARE(answerOf(h, QStringLiteral("Lobby")), text("Default account default"));
        QCOMPARE(answerOf(h, QStringLiteral("Yard")), text("Default account changed"));
        QCOMPARE(answerOf(h, QStringLiteral("Mute")),
                 selection ? QString() : text("Default account no answer"));

        // Credential checks only, with the default account, and none to a recorder not asked.
        QStringList asked;
        for (const QJsonObject &entry : requestLog(h.sim)) {
            const int op = entry.value(QStringLiteral("op")).toInt();
            QVERIFY2(op != 162 && op != 164, qPrintable(QString::number(op))); // no change
            if (op == 163)
                asked << entry.value(QStringLiteral("to")).toString();
        }
        QVERIFY(asked.contains(kLobby) && asked.contains(kYard));
        QCOMPARE(asked.contains(kMute), !selection);
        QVERIFY(h.presenter.shown.isEmpty());

        // What was found stays beside each recorder across a search.
        QTest::mouseClick(h.widget("lbFresh"), Qt::LeftButton);
        QVERIFY(h.waitIdle());
        QCOMPARE(answerOf(h, QStringLiteral("Yard")), text("Default account changed"));
    }
};

QTEST_MAIN(TestDefaultAccounts)
#include "test_default_accounts.moc"
