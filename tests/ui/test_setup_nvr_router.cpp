// The window across a router (tests/netns/netns-run.sh, SCOUTREL_NETNS_ROUTER): 10.77.0.1/24
// here, 10.78.0.0/24 beyond the router at 10.77.0.254, where no broadcast of ours arrives.
#include "Simulator.h"
#include "WindowHarness.h"

#include <QPlainTextEdit>

using namespace scoutrel::test;

class TestSetupNvrRouter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        scoutrel::test::requirePrivateNetworkNamespace();
        QVERIFY2(!qEnvironmentVariable("SCOUTREL_NETNS_BEYOND").isEmpty(),
                 "run in the router network (SCOUTREL_NETNS_ROUTER=1)");
    }

    // Found by "Search addresses...", a recorder that takes configuration from its own network
    // only leaves the apply's credential check unanswered, and the alert says why that may be.
    void recorderBeyondTheRouterThatTakesConfigurationFromItsOwnNetworkOnly()
    {
        QJsonObject shed = scoutrel::test::recorder(
            QStringLiteral("Shed"), QStringLiteral("XRV-2000"), QStringLiteral("00:11:22:33:44:88"),
            QStringLiteral("10.78.0.51"), QStringLiteral("1"));
        shed.insert(QStringLiteral("gateway"), QStringLiteral("10.78.0.254"));
        shed.insert(QStringLiteral("configFromOwnNetworkOnly"), true);
        Simulator beyond;
        beyond.networkNamespace = qEnvironmentVariable("SCOUTREL_NETNS_BEYOND");
        QVERIFY2(beyond.start({shed}), qPrintable(beyond.error));

        WindowHarness h;
        QVERIFY(h.open(recorders({})));
        QVERIFY(h.waitIdle());
        // The broadcast does not cross the router.
        QCOMPARE(h.window->numberOfRowsInTableView(), 0);
        h.presenter.answers.push_back([](QDialog *dialog) {
            dialog->findChild<QPlainTextEdit *>(QStringLiteral("edAddresses"))
                ->setPlainText(QStringLiteral("10.78.0.51"));
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("lbOK")),
                              Qt::LeftButton);
            return dialog->result();
        });
        QTest::mouseClick(h.widget("lbSearchAddresses"), Qt::LeftButton);
        QVERIFY(h.waitIdle());
        QCOMPARE(h.window->numberOfRowsInTableView(), 1);
        QCOMPARE(h.cell(0, 1), QStringLiteral("10.78.0.51"));

        h.select(0);
        h.widget<QLineEdit>("edIP4")->setText(QStringLiteral("52"));
        const qsizetype warningsBefore = h.presenter.count(QStringLiteral("warning"));
        h.presenter.questionAnswers.push_back(true); // outside this computer's networks: go on
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(h.presenter.count(QStringLiteral("warning")) > warningsBefore,
                                 10000);
        QCOMPARE(h.presenter.shown.last().message, text("Check network Failed") +
                                                       QStringLiteral("\n\n") +
                                                       text("Unicast unanswered"));
    }
};

QTEST_MAIN(TestSetupNvrRouter)
#include "test_setup_nvr_router.moc"
