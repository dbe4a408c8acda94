/*
 * Drives the busy panel through showMessage(), hideMessage(), showTitle() and updateMessageText(),
 * and reads the result from its labels, its busy image and its painted pixels. Showing and hiding
 * a message switch the label and the busy image together, while the texts are kept apart from that
 * visibility. Tests that ask isVisible() first show the panel and wait for its window, since a
 * child of a hidden window is not visible whatever its own state.
 */
#include "MarkedTexts.h"
#include "ui/BusySpinner.h"
#include "ui/Setup_MessageView.h"

#include <QLabel>
#include <QtTest>

// The busy panel: its message rule, what shows with it, its grey, and a busy image that
// moves only while it is shown.
class TestMessageView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { scoutrel::test::loadMarkedTexts({QStringLiteral("Waiting")}); }

    void startsEmptyAndHidden()
    {
        Setup_MessageView panel;
        // With the panel itself on screen, a label that is not visible must have been hidden on
        // its own account.
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(panel.lbTitle->text(), QString());
        QCOMPARE(panel.lbMessage->text(), QString());
        QVERIFY(!panel.lbMessage->isVisible());
        QVERIFY(!panel.imgProgress->isVisible());
        QVERIFY(!panel.imgProgress->isAnimating());
    }

    void showMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty gives the waiting text")
            << "" << scoutrel::test::marked(QStringLiteral("Waiting"));
        QTest::newRow("other text unchanged") << "Searching 10.77.0.0/24"
                                              << "Searching 10.77.0.0/24";
        // An empty text is the one that is replaced; the key "Waiting" given as a message is shown
        // as it stands.
        QTest::newRow("a key is not looked up") << "Waiting"
                                                << "Waiting";
    }
    void showMessage()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        Setup_MessageView panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.showMessage(text);
        QCOMPARE(panel.lbMessage->text(), shown);
        QVERIFY(panel.lbMessage->isVisible());
        QVERIFY(panel.imgProgress->isVisible());

        panel.hideMessage();
        QVERIFY(!panel.lbMessage->isVisible());
        QVERIFY(!panel.imgProgress->isVisible());
        // hiding keeps the text for the next show
        QCOMPARE(panel.lbMessage->text(), shown);
    }

    void titleAndMessageAreApart()
    {
        // The panel is not shown in this test, so isVisible() would be false in any case.
        // isVisibleTo() asks whether the label would appear if the panel did.
        Setup_MessageView panel;
        panel.showTitle(QStringLiteral("Recorders"));
        panel.updateMessageText(QString());
        QCOMPARE(panel.lbTitle->text(), QStringLiteral("Recorders"));
        QCOMPARE(panel.lbMessage->text(), scoutrel::test::marked(QStringLiteral("Waiting")));
        // updating the text alone does not show the message
        QVERIFY(!panel.lbMessage->isVisibleTo(&panel));
    }

    void paintsLightGrey()
    {
        Setup_MessageView panel;
        panel.resize(320, 160);
        // The message is shown before the grab so that its label is laid out and painted, as the
        // last check needs.
        panel.showMessage(QString());
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QImage image = panel.grab().toImage();
        const QColor grey(232, 232, 232);
        // corners, and a point between the labels' text and the panel's edge
        for (const QPoint &p : {QPoint(1, 1), QPoint(image.width() - 2, image.height() - 2),
                                QPoint(3, image.height() / 2)})
            QCOMPARE(image.pixelColor(p), grey);
        // the message label paints no background of its own over the grey
        const QRect label = panel.lbMessage->geometry();
        // The label's geometry is in the panel's coordinates and is used directly as image pixels,
        // which agree at a device pixel ratio of 1. One pixel inside the corner avoids the text.
        QCOMPARE(image.pixelColor(label.left() + 1, label.top() + 1), grey);
    }

    void busyImageMovesOnlyWhileShown()
    {
        Setup_MessageView panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.showMessage(QString());
        QVERIFY(panel.imgProgress->isAnimating());
        // The step is read while the image is already animating; QTRY_VERIFY then runs the event
        // loop until it changes, without relying on the length of a step.
        const int before = panel.imgProgress->step();
        QTRY_VERIFY(panel.imgProgress->step() != before);
        panel.hideMessage();
        QVERIFY(!panel.imgProgress->isAnimating());
    }
};

QTEST_MAIN(TestMessageView)
#include "test_message_view.moc"
