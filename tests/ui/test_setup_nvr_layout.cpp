/*
 * Measures the widgets of one open window and compares them with the room their texts need and
 * with each other. The window is opened once, with two recorders and the first selected, and every
 * later test works on that same window. A test that changes its size or language therefore has to
 * put it back, or those after it measure something else. The shared check runs at the opening size
 * and at the smallest, first in the starting language and then in each available one. The last two
 * tests look at reading direction and keyboard order instead.
 */
#include "WindowHarness.h"
#include "support/LanguageChoice.h"
#include "ui/UserLanguage.h"

#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>

using namespace scoutrel::test;

// The main window's layout at the scale this process runs at (QT_SCALE_FACTOR): nothing
// clipped, nothing overlapping, a sensible tab order, at the opening size and the smallest.
class TestSetupNvrLayout : public QObject {
    Q_OBJECT

private:
    // Shared by all the tests, so its size, language and selection carry over from one to the
    // next.
    WindowHarness h;

    // A failing QVERIFY returns from this function only. The failure is recorded, but the calling
    // test goes on, which also lets it restore the window's size. The text in "when" tells the
    // runs apart in the button and label messages.
    void checkFits(const char *when)
    {
        QWidget *w = h.window.get();
        for (QPushButton *button : w->findChildren<QPushButton *>()) {
            if (!button->isVisible())
                continue;
            // The size hint is the width the button wants for its present text, font and style, so
            // it follows a change of language.
            QVERIFY2(button->width() >= button->sizeHint().width(),
                     qPrintable(QStringLiteral("%1: %2 clipped")
                                    .arg(QLatin1String(when), button->objectName())));
        }
        for (QLabel *label : w->findChildren<QLabel *>()) {
            // A label that wraps may be narrower than its hint, since it breaks the text into
            // lines, and an empty one has nothing to clip.
            if (!label->isVisible() || label->wordWrap() || label->text().isEmpty())
                continue;
            QVERIFY2(label->width() >= label->sizeHint().width(),
                     qPrintable(QStringLiteral("%1: %2 clipped")
                                    .arg(QLatin1String(when), label->objectName())));
        }
        const QFontMetrics metrics(h.widget<QLineEdit>("edIP1")->font());
        for (QLineEdit *field : w->findChildren<QLineEdit *>()) {
            if (!field->isVisible())
                continue; // a view's fields are laid out when its page shows
            // The contents rectangle leaves out the frame, so this is close to the room the digits
            // get. Three zeros stand for the longest octet; for a field that holds longer text
            // this is only a lower bound.
            QVERIFY2(field->contentsRect().width() >=
                         metrics.horizontalAdvance(QStringLiteral("000")),
                     qPrintable(field->objectName()));
        }
        // the controls of the LAN panel do not overlap, nor do the octets and dots of a row
        QWidget *lanBox = h.window->findChild<QWidget *>(QStringLiteral("lanBox"));
        QList<QWidget *> lan;
        // The search goes through all levels, so the filter keeps the direct children of the panel
        // and what sits in its "Row" containers, and passes over the inner parts of other widgets.
        for (QWidget *child : lanBox->findChildren<QWidget *>()) {
            const QWidget *parent = child->parentWidget();
            if (child->isVisible() &&
                (parent == lanBox || parent->objectName().endsWith(QLatin1String("Row"))))
                lan << child;
        }
        // A rectangle from geometry() is relative to the widget's own parent, and these widgets
        // have different parents, so all are brought into the panel's coordinates first.
        const auto inLanBox = [lanBox](QWidget *child) {
            return QRect(child->mapTo(lanBox, QPoint(0, 0)), child->size());
        };
        // Each pair is tested once. A row container covers its own fields by design, hence the
        // ancestor test. Touching is no overlap: a widget 10 wide at x 0 ends at pixel 9, so a
        // neighbour at x 10 does not intersect it.
        for (int i = 0; i < lan.size(); ++i)
            for (int j = i + 1; j < lan.size(); ++j)
                QVERIFY2(lan[i]->isAncestorOf(lan[j]) || lan[j]->isAncestorOf(lan[i]) ||
                             !inLanBox(lan[i]).intersects(inLanBox(lan[j])),
                         qPrintable(lan[i]->objectName() + QStringLiteral(" over ") +
                                    lan[j]->objectName()));
        // nor do the main parts of the window
        QList<QWidget *> parts;
        for (const char *name : {"lbtitle", "tableView", "lanBox", "lbFresh", "lbConfiguration",
                                 "lbAbout", "lbApply", "lbExit"})
            parts << h.widget(name);
        for (int i = 0; i < parts.size(); ++i) {
            const QRect a(parts[i]->mapTo(w, QPoint(0, 0)), parts[i]->size());
            // Two parts can be clear of each other and still reach past the window's edge, so this
            // is checked separately.
            QVERIFY2(w->rect().contains(a),
                     qPrintable(parts[i]->objectName() + QStringLiteral(" outside")));
            for (int j = i + 1; j < parts.size(); ++j) {
                const QRect b(parts[j]->mapTo(w, QPoint(0, 0)), parts[j]->size());
                QVERIFY2(!a.intersects(b),
                         qPrintable(parts[i]->objectName() + QStringLiteral(" over ") +
                                    parts[j]->objectName()));
            }
        }
        // the address columns show a whole address
        const QFontMetrics tableMetrics(h.widget<QTableView>("tableView")->font());
        // Columns 1 to 3 are measured against the longest dotted address, 15 characters, whatever
        // the listed recorders happen to use.
        for (int column = 1; column < 4; ++column)
            QVERIFY(h.widget<QTableView>("tableView")->horizontalHeader()->sectionSize(column) >=
                    tableMetrics.horizontalAdvance(QStringLiteral("255.255.255.255")));
    }

    // Writes a picture only when the environment variable names a directory; otherwise it does
    // nothing. The pixel ratio goes into the file name, so runs at different scales do not
    // overwrite each other: "opening" at ratio 1.5 becomes opening-1.5.png.
    void snapshot(const char *name)
    {
        const QByteArray dir = qgetenv("SCOUTREL_UI_SNAPSHOT");
        if (!dir.isEmpty())
            h.window->grab().save(QDir(QString::fromLocal8Bit(dir))
                                      .filePath(QStringLiteral("%1-%2.png")
                                                    .arg(QLatin1String(name))
                                                    .arg(h.window->devicePixelRatio())));
    }

private slots:
    void initTestCase()
    {
        scoutrel::test::requirePrivateNetworkNamespace();
        // The long name and the three-digit last octet give the list wide contents to lay out.
        QVERIFY(h.open(
            recorders({recorder(QStringLiteral("Lobby entrance, second floor"),
                                QStringLiteral("00:11:22:33:44:55"), QStringLiteral("10.77.0.50")),
                       recorder(QStringLiteral("Yard"), QStringLiteral("00:11:22:33:44:66"),
                                QStringLiteral("10.77.0.251"))})));
        QVERIFY(h.waitIdle());
        // Fills the address panel from the first recorder; the reading order test later expects
        // its 10, 77, 0 and 50 there.
        h.select(0);
    }

    void titleAndIcon()
    {
        QCOMPARE(h.window->windowTitle(), text("Window Title"));
        QVERIFY(!h.window->windowIcon().isNull());
        // An icon made from a file that cannot be loaded may still count as not null, so a picture
        // is asked for as well.
        QVERIFY(!h.window->windowIcon().pixmap(32, 32).isNull());
    }

    void opensWithEverythingReadable()
    {
        checkFits("opening size");
        snapshot("opening");
    }

    void smallestSizeStillFits()
    {
        // Kept so that the tests that follow start from the opening size again.
        const QSize opening = h.window->size();
        h.window->resize(h.window->minimumSizeHint());
        // Lets pending layout work finish, since geometry read straight after a resize may still
        // be the old one.
        QCoreApplication::processEvents();
        checkFits("smallest size");
        snapshot("smallest");
        h.window->resize(opening);
        QCoreApplication::processEvents();
    }

    // Longer texts than English, and other scripts, still fit at both sizes.
    void everyLanguageFits_data()
    {
        QTest::addColumn<QString>("code");
        // One row per language, named by its code, so a failure tells which language it was.
        for (const QString &code : HMLocalization::sharedInstance()->availableLanguages())
            QTest::newRow(qPrintable(code)) << code;
    }
    void everyLanguageFits()
    {
        QFETCH(QString, code);
        // Runs on every way out, including the early return of a failed compare. Without it the
        // tests that follow would run in the last language tried.
        const auto restore = qScopeGuard([this] {
            scoutrel::selectLanguage(scoutrel::userLanguage());
            h.window->setLanguageText();
            QCoreApplication::processEvents();
        });
        // The language is chosen first, then the window takes its texts again, and then the event
        // loop settles the layout. Measured sooner, the widgets could still have their old sizes.
        scoutrel::selectLanguage(code);
        h.window->setLanguageText();
        QCoreApplication::processEvents();
        // Shows that the switch reached the window: text() looks the word up in the language just
        // chosen.
        QCOMPARE(h.widget<QPushButton>("lbApply")->text(), text("Apply"));
        // A direction of 2 is the one that must go with a mirrored window; with other values it
        // must not be mirrored.
        QCOMPARE(h.window->isRightToLeft(),
                 HMLocalization::sharedInstance()->languageDirection() == 2);
        // A named variable keeps the bytes alive while checkFits uses the plain pointer to them.
        const QByteArray opening = "opening size, " + code.toLatin1();
        checkFits(opening.constData());
        const QSize size = h.window->size();
        // The hint is asked for again in each language, because other texts give the window
        // another smallest size.
        h.window->resize(h.window->minimumSizeHint());
        QCoreApplication::processEvents();
        const QByteArray smallest = "smallest size, " + code.toLatin1();
        checkFits(smallest.constData());
        snapshot(smallest.constData());
        h.window->resize(size);
        QCoreApplication::processEvents();
    }

    // In a right-to-left language the window is mirrored, but each address still reads
    // left to right: first octet at the left, as it is typed and printed.
    void addressesReadLeftToRight()
    {
        // Only the presence of the variable counts, so even an empty value means that a mirrored
        // window is expected.
        const bool rightToLeft = qEnvironmentVariableIsSet("SCOUTREL_EXPECT_RTL");
        SetupNvr *w = h.window.get();
        QCOMPARE(w->isRightToLeft(), rightToLeft);
        // The direction of the whole application is checked too, since a window can be given one
        // of its own.
        QCOMPARE(QGuiApplication::layoutDirection(),
                 rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        // Fields and captions can have different parents, so their left edges are compared in
        // window coordinates.
        const auto left = [w](QWidget *widget) { return widget->mapTo(w, QPoint(0, 0)).x(); };
        const QList<QLineEdit *> fields = h.addressFields();
        // Fields 0 to 3 are the address, 4 to 7 the mask and 8 to 11 the gateway, in the same
        // order as the captions below.
        const QList<QList<QLineEdit *>> rows{fields.mid(0, 4), fields.mid(4, 4), fields.mid(8, 4)};
        const QList<QWidget *> captions{h.widget("lbIP"), h.widget("lbMask"),
                                        h.widget("lbGateway")};
        for (int r = 0; r < rows.size(); ++r) {
            for (int i = 0; i < 4; ++i) {
                QVERIFY(rows[r][i]->isLeftToRight());
                if (i > 0)
                    QVERIFY2(left(rows[r][i - 1]) < left(rows[r][i]),
                             qPrintable(rows[r][i]->objectName()));
            }
            // The caption comes first in reading order: at the right of its row when mirrored.
            if (rightToLeft)
                QVERIFY(left(captions[r]) > left(rows[r][3]));
            else
                QVERIFY(left(captions[r]) < left(rows[r][0]));
        }
        QCOMPARE(h.fieldTexts(0), (QStringList{QStringLiteral("10"), QStringLiteral("77"),
                                               QStringLiteral("0"), QStringLiteral("50")}));
        // One compare covers both directions: lbFresh must lie to the right of lbExit when
        // mirrored, and must not otherwise.
        QCOMPARE(left(h.widget("lbFresh")) > left(h.widget("lbExit")), rightToLeft);
    }

    // Every stop of Tab, in order, and no other: a widget that takes the focus without
    // showing it (a container, a hidden tab bar) would swallow a key press.
    void tabOrder()
    {
        // The filter first, then the list and the LAN panel (Ctrl+1 to Ctrl+4 pick a view).
        const QStringList expected{QStringLiteral("tableView"),
                                   QStringLiteral("cbSelectDHCP"),
                                   QStringLiteral("edIP1"),
                                   QStringLiteral("edIP2"),
                                   QStringLiteral("edIP3"),
                                   QStringLiteral("edIP4"),
                                   QStringLiteral("edMask1"),
                                   QStringLiteral("edMask2"),
                                   QStringLiteral("edMask3"),
                                   QStringLiteral("edMask4"),
                                   QStringLiteral("edGateway1"),
                                   QStringLiteral("edGateway2"),
                                   QStringLiteral("edGateway3"),
                                   QStringLiteral("edGateway4"),
                                   QStringLiteral("lbApply"),
                                   QStringLiteral("lbFresh"),
                                   QStringLiteral("lbSearchAddresses"),
                                   QStringLiteral("cbKeepSearching"),
                                   QStringLiteral("cbShowKnown"),
                                   QStringLiteral("lbConfiguration"),
                                   QStringLiteral("lbReport"),
                                   QStringLiteral("lbForget"),
                                   QStringLiteral("lbCheckDefaults"),
                                   QStringLiteral("lbAbout"),
                                   QStringLiteral("lbExit"),
                                   QStringLiteral("edFilter")};
        QStringList chain;
        // The focus chain is a ring. The walk starts at the list, so the filter, which comes just
        // before it, turns up as the last name.
        QWidget *start = h.widget("tableView");
        QWidget *w = start;
        do {
            // The chain also holds widgets Tab passes over, such as hidden or disabled ones. The
            // policy is a set of bits, so a widget that takes both Tab and clicks is counted too.
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                chain << w->objectName();
            // The test comes after the step because the walk begins on its own end mark. The size
            // limit stops it at one name too many: with 26 expected it ends at 27, enough for the
            // compare to fail.
            w = w->nextInFocusChain();
        } while (w != start && chain.size() <= expected.size());
        // Joined into one string, so a missing stop, an extra one and a wrong order all fail the
        // same compare.
        QCOMPARE(chain.join(u' '), expected.join(u' '));
    }
};

// QT_SCALE_FACTOR is read when the application object is created here, so each scale needs a run
// of its own.
QTEST_MAIN(TestSetupNvrLayout)
#include "test_setup_nvr_layout.moc"
