// The dialog of "Search addresses...": what it reads from the text typed, what it refuses and
// says, and that Search stays off until the text can be searched.
#include "support/HMLocalization.h"
#include "ui/SearchAddressesDialog.h"

#include <QHostAddress>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <variant>

using scoutrel::SearchAddressesDialog;

namespace {

// Texts that show which one was chosen and what it was given.
const QByteArray kTexts = "\"Search addresses syntax\" = \"syntax:%1\";\n"
                          "\"Search addresses unusable\" = \"unusable:%1\";\n"
                          "\"Search addresses too many\" = \"too many\";\n"
                          "\"Search addresses empty\" = \"empty\";\n"
                          "\"Search addresses count\" = \"count:%1\";\n";

quint32 ip(const char *text)
{
    return QHostAddress(QString::fromLatin1(text)).toIPv4Address();
}

} // namespace

class TestSearchAddressesDialog : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. The expected problems, such as "syntax:10.78.0", are built
    // from these texts, so they must be loaded before the first row is read.
    void initTestCase() { HMLocalization::sharedInstance()->loadFromContents(kTexts); }

    void read_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");       // -1: refused
        QTest::addColumn<QString>("problem"); // when refused
        QTest::newRow("one address") << "10.78.0.50" << 1 << "";
        // 257 is 254 + 3: the /24 counts without its network and broadcast addresses, and the
        // three single addresses lie outside it.
        QTest::newRow("apart by commas, semicolons, spaces and lines")
            << "10.78.0.0/24, 10.78.1.5;10.78.1.6\n\t10.78.1.7 " << 257 << "";
        QTest::newRow("each address once") << "10.78.0.5 10.78.0.5 10.78.0.4/30" << 2 << "";
        QTest::newRow("a /20") << "10.78.16.0/20" << 4094 << "";
        // 4094 from the /20 and 2 from the /30 make 4096, which is still accepted.
        QTest::newRow("the bound exactly") << "10.78.16.0/20 10.79.0.0/30" << 4096 << "";
        QTest::newRow("nothing") << "" << -1 << "empty";
        QTest::newRow("separators only") << " , ;\n" << -1 << "empty";
        QTest::newRow("three octets") << "10.78.0" << -1 << "syntax:10.78.0";
        // One unreadable word refuses the whole text, even with a good address before it, and the
        // message quotes that word alone.
        QTest::newRow("a name among addresses")
            << "10.78.0.1 nvr.local" << -1 << "syntax:nvr.local";
        QTest::newRow("a long word is cut short")
            << QString(60, u'x') << -1 << QStringLiteral("syntax:") + QString(40, u'x') + u'\u2026';
        QTest::newRow("this network") << "0.0.0.9" << -1 << "unusable:0.0.0.9";
        QTest::newRow("multicast") << "239.255.255.250" << -1 << "unusable:239.255.255.250";
        // 8192 - 2 = 8190 addresses, so this block passes the bound by itself.
        QTest::newRow("a /19") << "10.78.0.0/19" << -1 << "too many";
        // Each block would be accepted alone. Together they give 4094 + 6 = 4100, so the bound
        // applies to the sum.
        QTest::newRow("more than the bound in all")
            << "10.78.16.0/20 10.79.0.0/29" << -1 << "too many";
    }
    void read()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(QString, problem);
        const std::variant<QList<quint32>, QString> result = SearchAddressesDialog::read(text);
        if (count < 0) {
            QVERIFY(std::holds_alternative<QString>(result));
            QCOMPARE(std::get<QString>(result), problem);
        } else {
            // std::get_if gives null when the list is held. Otherwise the failure prints the
            // problem text, which says more than a bare mismatch.
            const QString *why = std::get_if<QString>(&result);
            QVERIFY2(!why, why ? qPrintable(*why) : "");
            QCOMPARE(std::get<QList<quint32>>(result).size(), count);
        }
    }

    void searchIsOnOnlyForWhatCanBeSearched()
    {
        SearchAddressesDialog dialog;
        auto *edit = dialog.findChild<QPlainTextEdit *>(QStringLiteral("edAddresses"));
        auto *search = dialog.findChild<QPushButton *>(QStringLiteral("lbOK"));
        auto *problem = dialog.findChild<QLabel *>(QStringLiteral("lbAddressesProblem"));
        // findChild gives null for a name or type that does not match, so this check comes before
        // the first dereference.
        QVERIFY(edit && search && problem);
        QVERIFY(!edit->accessibleName().isEmpty());
        QVERIFY(!search->isEnabled());
        QCOMPARE(problem->text(), QStringLiteral("empty"));

        // The last octet is one above 255. setPlainText signals the change before it returns, so
        // the state can be read on the next line without running the event loop.
        edit->setPlainText(QStringLiteral("10.78.0.256"));
        QVERIFY(!search->isEnabled());
        QCOMPARE(problem->text(), QStringLiteral("syntax:10.78.0.256"));
        QCOMPARE(problem->accessibleDescription(), problem->text());
        QVERIFY(dialog.addresses().isEmpty());

        // The /30 spans .48 to .51 and adds .49, while .50 is already there. The list keeps the
        // order of first appearance, hence .50 before .49.
        edit->setPlainText(QStringLiteral("10.78.0.50 10.78.0.48/30"));
        QVERIFY(search->isEnabled());
        QCOMPARE(problem->text(), QStringLiteral("count:2"));
        QCOMPARE(dialog.addresses(), (QList<quint32>{ip("10.78.0.50"), ip("10.78.0.49")}));
        // show() returns at once, whereas exec() would block before the click could be sent.
        dialog.show();
        QTest::mouseClick(search, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(TestSearchAddressesDialog)
#include "test_search_addresses_dialog.moc"
