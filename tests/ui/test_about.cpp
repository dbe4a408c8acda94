/*
 * Checks the About dialog in two data-driven tests: the text on each of its controls, and the
 * result its modal run returns for each way of closing it. The marked texts are loaded once before
 * both, so a control showing a bare key fails. The closing test has to queue its action first,
 * because runModal does not return until the dialog has ended.
 */
#include "MarkedTexts.h"
#include "ui/About.h"
#include "ui/ModalPresenter.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <ScoutrelVersion.h>

// The About window's texts and the three ways its modal run ends.
class TestAbout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt Test runs this before the other slots, so the table is filled before an About is
        // constructed. The version key must be composed exactly as in the data row below.
        scoutrel::test::loadMarkedTexts({QStringLiteral("Kelvaro Scoutrel"),
                                         QStringLiteral("Copyright Notice"),
                                         QStringLiteral("Verson : " SCOUTREL_VERSION),
                                         QStringLiteral("Button Ok"), QStringLiteral("About")});
    }

    void texts_data()
    {
        QTest::addColumn<QString>("outlet");
        QTest::addColumn<QString>("key");
        QTest::newRow("title") << "lbMessage1"
                               << "Kelvaro Scoutrel";
        QTest::newRow("copyright") << "lbMessage2"
                                   << "Copyright Notice";
        QTest::newRow("version") << "lbMessage3"
                                 << "Verson : " SCOUTREL_VERSION;
        QTest::newRow("button") << "lbOK"
                                << "Button Ok";
    }
    void texts()
    {
        QFETCH(QString, outlet);
        QFETCH(QString, key);
        About about;
        QWidget *control = about.findChild<QWidget *>(outlet);
        QVERIFY2(control, qPrintable(outlet));
        // A control that is not a label is taken to be a push button, so a new row must name one
        // of these two kinds.
        const QString text = qobject_cast<QLabel *>(control)
                                 ? qobject_cast<QLabel *>(control)->text()
                                 : qobject_cast<QPushButton *>(control)->text();
        QCOMPARE(text, scoutrel::test::marked(key));
    }

    void runEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("OK button") << "ok" << int(QDialog::Accepted);
        QTest::newRow("Enter") << "enter" << int(QDialog::Accepted);
        QTest::newRow("close control") << "close" << int(QDialog::Rejected);
        QTest::newRow("Escape") << "escape" << int(QDialog::Rejected);
    }
    void runEnds()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        QWidget owner;
        owner.show();
        About about(&owner);
        // The zero timer fires once runModal is processing events. Capturing locals by reference
        // works because this function is still blocked in that call.
        QTimer::singleShot(0, &about, [&] {
            if (how == QLatin1String("ok"))
                QTest::mouseClick(about.lbOK, Qt::LeftButton);
            else if (how == QLatin1String("enter"))
                QTest::keyClick(&about, Qt::Key_Return);
            else if (how == QLatin1String("close"))
                about.close();
            else
                QTest::keyClick(&about, Qt::Key_Escape);
        });
        // A run that never ends fails the test instead of hanging it.
        QTimer guard;
        guard.setSingleShot(true);
        // -1 is neither Accepted (1) nor Rejected (0), so a forced end cannot match a row's
        // expected result.
        connect(&guard, &QTimer::timeout, &about, [&] { about.done(-1); });
        guard.start(5000);
        scoutrel::WidgetModalPresenter presenter;
        QCOMPARE(presenter.runModal(&about), result);
        QVERIFY(!about.isVisible());
        // Ending the dialog must leave its parent window open.
        QVERIFY(owner.isVisible());
    }
};

QTEST_MAIN(TestAbout)
#include "test_about.moc"
