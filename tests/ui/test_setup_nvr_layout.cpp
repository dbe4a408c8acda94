#include "WindowHarness.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

using namespace scoutrel::test;

// The main window's layout at the scale this process runs at (QT_SCALE_FACTOR): nothing
// clipped, nothing overlapping, a sensible tab order, at the opening size and the smallest.
class TestSetupNvrLayout : public QObject {
    Q_OBJECT

private:
    WindowHarness h;

    void checkFits(const char *when)
    {
        QWidget *w = h.window.get();
        for (QPushButton *button : w->findChildren<QPushButton *>()) {
            if (!button->isVisible())
                continue;
            QVERIFY2(button->width() >= button->sizeHint().width(),
                     qPrintable(QStringLiteral("%1: %2 clipped").arg(QLatin1String(when), button->objectName())));
        }
        for (QLabel *label : w->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->wordWrap() || label->text().isEmpty())
                continue;
            QVERIFY2(label->width() >= label->sizeHint().width(),
                     qPrintable(QStringLiteral("%1: %2 clipped").arg(QLatin1String(when), label->objectName())));
        }
        const QFontMetrics metrics(h.window->edIP1->font());
        for (QLineEdit *field : w->findChildren<QLineEdit *>()) {
            QVERIFY2(field->contentsRect().width() >= metrics.horizontalAdvance(QStringLiteral("000")),
                     qPrintable(field->objectName()));
        }
        // the controls of the LAN panel do not overlap
        QList<QWidget *> lan;
        for (QWidget *child : h.window->findChild<QWidget *>(QStringLiteral("lanBox"))->findChildren<QWidget *>())
            if (child->isVisible() && child->parentWidget()->objectName() == QLatin1String("lanBox"))
                lan << child;
        for (int i = 0; i < lan.size(); ++i)
            for (int j = i + 1; j < lan.size(); ++j)
                QVERIFY2(!lan[i]->geometry().intersects(lan[j]->geometry()),
                         qPrintable(lan[i]->objectName() + QStringLiteral(" over ") + lan[j]->objectName()));
        // nor do the main parts of the window
        QList<QWidget *> parts{h.window->lbtitle, h.window->tableView,
                               h.window->findChild<QWidget *>(QStringLiteral("lanBox")),
                               h.window->lbFresh, h.window->lbConfiguration, h.window->lbAbout,
                               h.window->lbApply, h.window->lbExit};
        for (int i = 0; i < parts.size(); ++i) {
            const QRect a(parts[i]->mapTo(w, QPoint(0, 0)), parts[i]->size());
            QVERIFY2(w->rect().contains(a), qPrintable(parts[i]->objectName() + QStringLiteral(" outside")));
            for (int j = i + 1; j < parts.size(); ++j) {
                const QRect b(parts[j]->mapTo(w, QPoint(0, 0)), parts[j]->size());
                QVERIFY2(!a.intersects(b),
                         qPrintable(parts[i]->objectName() + QStringLiteral(" over ") + parts[j]->objectName()));
            }
        }
        // the address columns show a whole address
        const QFontMetrics tableMetrics(h.window->tableView->font());
        for (int column = 1; column < 4; ++column)
            QVERIFY(h.window->tableView->horizontalHeader()->sectionSize(column)
                    >= tableMetrics.horizontalAdvance(QStringLiteral("255.255.255.255")));
    }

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
        QVERIFY(h.open(recorders({recorder(QStringLiteral("Lobby entrance, second floor"),
                                           QStringLiteral("00:11:22:33:44:55"), QStringLiteral("10.77.0.50")),
                                  recorder(QStringLiteral("Yard"), QStringLiteral("00:11:22:33:44:66"),
                                           QStringLiteral("10.77.0.251"))})));
        QVERIFY(h.waitIdle());
        h.select(0);
    }

    void titleAndIcon()
    {
        QCOMPARE(h.window->windowTitle(), text("Window Title"));
        QVERIFY(!h.window->windowIcon().isNull());
        QVERIFY(!h.window->windowIcon().pixmap(32, 32).isNull());
    }

    void opensWithEverythingReadable()
    {
        checkFits("opening size");
        snapshot("opening");
    }

    void smallestSizeStillFits()
    {
        const QSize opening = h.window->size();
        h.window->resize(h.window->minimumSizeHint());
        QCoreApplication::processEvents();
        checkFits("smallest size");
        snapshot("smallest");
        h.window->resize(opening);
        QCoreApplication::processEvents();
    }

    void tabOrder()
    {
        const QStringList expected{QStringLiteral("tableView"), QStringLiteral("cbSelectDHCP"),
                                   QStringLiteral("edIP1"), QStringLiteral("edIP2"), QStringLiteral("edIP3"),
                                   QStringLiteral("edIP4"), QStringLiteral("edMask1"), QStringLiteral("edMask2"),
                                   QStringLiteral("edMask3"), QStringLiteral("edMask4"),
                                   QStringLiteral("edGateway1"), QStringLiteral("edGateway2"),
                                   QStringLiteral("edGateway3"), QStringLiteral("edGateway4"),
                                   QStringLiteral("lbApply"), QStringLiteral("lbFresh"),
                                   QStringLiteral("lbConfiguration"), QStringLiteral("lbAbout"),
                                   QStringLiteral("lbExit")};
        QStringList chain;
        QWidget *start = h.window->tableView;
        QWidget *w = start;
        do {
            if (expected.contains(w->objectName()))
                chain << w->objectName();
            w = w->nextInFocusChain();
        } while (w != start && chain.size() < expected.size());
        QCOMPARE(chain, expected);
    }
};

QTEST_MAIN(TestSetupNvrLayout)
#include "test_setup_nvr_layout.moc"
