#include "support/HMLocalization.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <latch>
#include <thread>
#include <vector>

namespace {

// Every key a window looks up.
const QStringList kKeysInUse = {
    QStringLiteral("IP Address :"),
    QStringLiteral("Netmask :"),
    QStringLiteral("Gateway :"),
    QStringLiteral("Receive DHCP :"),
    QStringLiteral("LAN"),
    QStringLiteral("Network Video Recorder"),
    QStringLiteral("Refresh"),
    QStringLiteral("Configuration"),
    QStringLiteral("About"),
    QStringLiteral("Apply"),
    QStringLiteral("Exit"),
    QStringLiteral("Invalid IP Address"),
    QStringLiteral("SetupNet Invalid Netmask"),
    QStringLiteral("SetupNet Invalid Gateway"),
    QStringLiteral("Settings not sent"),
    QStringLiteral("Settings refused"),
    QStringLiteral("Address of another recorder"),
    QStringLiteral("Address of this computer"),
    QStringLiteral("Gateway outside subnet"),
    QStringLiteral("Address outside networks"),
    QStringLiteral("Apply anyway"),
    QStringLiteral("Select a recorder"),
    QStringLiteral("Dialog recorder"),
    QStringLiteral("Changing recorder"),
    QStringLiteral("Now at"),
    QStringLiteral("Not found after apply"),
    QStringLiteral("Settings did not take"),
    QStringLiteral("No browser"),
    QStringLiteral("Recorder list"),
    QStringLiteral("Filter placeholder"),
    QStringLiteral("Export CSV"),
    QStringLiteral("Export JSON"),
    QStringLiteral("Export failed"),
    QStringLiteral("Copy row"),
    QStringLiteral("Copy cell"),
    QStringLiteral("Column MAC"),
    QStringLiteral("Column Model"),
    QStringLiteral("Column Protocol"),
    QStringLiteral("Column DHCP"),
    QStringLiteral("Column HTTP Port"),
    QStringLiteral("List DHCP"),
    QStringLiteral("List fixed"),
    QStringLiteral("Apply progress"),
    QStringLiteral("Address note"),
    QStringLiteral("Apply note"),
    QStringLiteral("Same settings"),
    QStringLiteral("Button Apply anyway"),
    QStringLiteral("Please wait while setting.  remaining "),
    QStringLiteral(" seconds"),
    QStringLiteral("No device found"),
    QStringLiteral("Check network Failed"),
    QStringLiteral("Button Close"),
    QStringLiteral("Waiting"),
    QStringLiteral("SetupSetPwd Text"),
    QStringLiteral("SetupSetPwd Admin"),
    QStringLiteral("SetupSetPwd Pwd"),
    QStringLiteral("Button Ok"),
    QStringLiteral("Button Cancel"),
    QStringLiteral("Invalid Username/Password Combination"),
    QStringLiteral("Kelvaro Scoutrel"),
    QStringLiteral("Copyright Notice"),
    QStringLiteral("Verson : 2.4.1"),
    QStringLiteral("Window Title"),
    QStringLiteral("Combo DHCP"),
    QStringLiteral("Combo Fixed IP"),
    QStringLiteral("Column Name"),
    QStringLiteral("Column IP Address"),
    QStringLiteral("Column Netmask"),
    QStringLiteral("Column Gateway"),
};

// Short codes read badly as they stand, so their texts must differ from the key.
const QStringList kShortCodes = {
    QStringLiteral("Settings not sent"),
    QStringLiteral("Settings refused"),
    QStringLiteral("Address of another recorder"),
    QStringLiteral("Address of this computer"),
    QStringLiteral("Gateway outside subnet"),
    QStringLiteral("Address outside networks"),
    QStringLiteral("Apply anyway"),
    QStringLiteral("Select a recorder"),
    QStringLiteral("Dialog recorder"),
    QStringLiteral("Changing recorder"),
    QStringLiteral("Now at"),
    QStringLiteral("Not found after apply"),
    QStringLiteral("No browser"),
    QStringLiteral("Recorder list"),
    QStringLiteral("Apply progress"),
    QStringLiteral("Address note"),
    QStringLiteral("Apply note"),
    QStringLiteral("Same settings"),
    QStringLiteral("Button Apply anyway"),
    QStringLiteral("SetupSetPwd Text"),
    QStringLiteral("SetupSetPwd Admin"),
    QStringLiteral("SetupSetPwd Pwd"),
    QStringLiteral("Button Ok"),
    QStringLiteral("Button Cancel"),
    QStringLiteral("Button Close"),
    QStringLiteral("SetupNet Invalid Netmask"),
    QStringLiteral("SetupNet Invalid Gateway"),
    QStringLiteral("Combo DHCP"),
    QStringLiteral("Combo Fixed IP"),
    QStringLiteral("Column Name"),
    QStringLiteral("Column IP Address"),
    QStringLiteral("Column Netmask"),
    QStringLiteral("Column Gateway"),
    QStringLiteral("Column MAC"),
    QStringLiteral("Column DHCP"),
    QStringLiteral("List fixed"),
    QStringLiteral("Window Title"),
    QStringLiteral("Copyright Notice"),
};

} // namespace

class TestLocalization : public QObject {
    Q_OBJECT
private slots:
    // The racing calls are the process's first ones: initTestCase runs before any init.
    void initTestCase();
    void init();
    void setLanguage_withoutFile_givesKeysAndDropsTheOldTable();
    void setLanguage_readsTheUpperCasedFileName();
    void lookup_followsTheLineRules_data();
    void lookup_followsTheLineRules();
    void direction_fromItsOwnLineOnly_data();
    void direction_fromItsOwnLineOnly();
    void secondTable_replacesEntries_keepsDirection();
    void shippedEnglish_coversEveryKeyInUse();

private:
    HMLocalization *loc() { return HMLocalization::sharedInstance(); }
    QTemporaryDir m_dir;
};

void TestLocalization::initTestCase()
{
    constexpr int kThreads = 16;
    std::latch start(kThreads);
    std::vector<HMLocalization *> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[size_t(i)] = HMLocalization::sharedInstance();
        });
    }
    for (auto &t : threads)
        t.join();
    for (HMLocalization *p : seen)
        QCOMPARE(p, HMLocalization::sharedInstance());
}

void TestLocalization::init()
{
    QVERIFY(m_dir.isValid());
    loc()->setResourceDirectory(m_dir.path());
    loc()->setLanguageDirection(0);
    loc()->loadFromContents(QByteArray());
}

void TestLocalization::setLanguage_withoutFile_givesKeysAndDropsTheOldTable()
{
    loc()->loadFromContents(QByteArrayLiteral("\"No device found\" = \"Nothing here\";\n"));
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("No device found")),
             QStringLiteral("Nothing here"));

    loc()->setLanguage(QStringLiteral("zz")); // no ZZ.txt in the folder
    QCOMPARE(loc()->activeLanguage(), QStringLiteral("zz"));
    QVERIFY(loc()->localizedStrings().isEmpty());
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("No device found")),
             QStringLiteral("No device found"));
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("Button Ok")),
             QStringLiteral("Button Ok"));
}

void TestLocalization::setLanguage_readsTheUpperCasedFileName()
{
    QFile file(m_dir.filePath(QStringLiteral("XX.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\"Button Ok\" = \"D'accord\";\n");
    file.close();

    loc()->setLanguage(QStringLiteral("xx"));
    QCOMPARE(loc()->activeLanguage(), QStringLiteral("xx"));
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("Button Ok")), QStringLiteral("D'accord"));
}

void TestLocalization::lookup_followsTheLineRules_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("entries");

    const QByteArray ok = "\"button ok\" = \"OK\";\n";
    QTest::newRow("key case ignored")
        << ok << QStringLiteral("Button Ok") << QStringLiteral("OK") << 1;
    QTest::newRow("key in capitals")
        << ok << QStringLiteral("BUTTON OK") << QStringLiteral("OK") << 1;
    QTest::newRow("absent key keeps its case")
        << ok << QStringLiteral("Button Cancel") << QStringLiteral("Button Cancel") << 1;
    QTest::newRow("two quoted parts alone")
        << QByteArray("\"K\" \"V\"") << QStringLiteral("K") << QStringLiteral("V") << 1;
    QTest::newRow("no closing quote: text to line end")
        << QByteArray("\"K\" = \"to the end;\n\"L\" = \"2\";") << QStringLiteral("K")
        << QStringLiteral("to the end;") << 2;
    QTest::newRow("line without quotes skipped, rest loads")
        << QByteArray("just words\n\"K\" = \"V\";\n") << QStringLiteral("K") << QStringLiteral("V")
        << 1;
    QTest::newRow("two quotes only is no entry")
        << QByteArray("\"K\" = V;\n") << QStringLiteral("K") << QStringLiteral("K") << 0;
    QTest::newRow("CR after the closing quote dropped")
        << QByteArray("\"K\" = \"V\";\r\n") << QStringLiteral("K") << QStringLiteral("V") << 1;
    QTest::newRow("CR kept without closing quote")
        << QByteArray("\"K\" = \"V\r\n") << QStringLiteral("K") << QStringLiteral("V\r") << 1;
    QTest::newRow("later duplicate wins") << QByteArray("\"K\" = \"1\";\n\"k\" = \"2\";\n")
                                          << QStringLiteral("K") << QStringLiteral("2") << 1;
    QTest::newRow("backslash is ordinary")
        << QByteArray("\"K\" = \"a\\nb\";") << QStringLiteral("K") << QStringLiteral("a\\nb") << 1;
    QTest::newRow("pieces past the text ignored")
        << QByteArray("\"K\" = \"V\" \"W\";") << QStringLiteral("K") << QStringLiteral("V") << 1;
    QTest::newRow("empty text is an entry")
        << QByteArray("\"K\" = \"\";") << QStringLiteral("K") << QString() << 1;
    QTest::newRow("spaces in keys matter")
        << QByteArray("\"Please wait while setting.  remaining \" = \"Wait \";\n")
        << QStringLiteral("Please wait while setting. remaining ")
        << QStringLiteral("Please wait while setting. remaining ") << 1;
    QTest::newRow("UTF-8 text") << QByteArray("\"K\" = \"\xC2\xA9 2026\";") << QStringLiteral("K")
                                << QString::fromUtf8("\xC2\xA9 2026") << 1;
    QTest::newRow("not UTF-8: empty table") << QByteArray("\"K\" = \"V\";\n\"L\" = \"\xFF\";")
                                            << QStringLiteral("K") << QStringLiteral("K") << 0;
}

void TestLocalization::lookup_followsTheLineRules()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QFETCH(int, entries);
    loc()->loadFromContents(contents);
    QCOMPARE(loc()->localizedStringForKey(key), expected);
    QCOMPARE(loc()->localizedStrings().size(), entries);
}

void TestLocalization::direction_fromItsOwnLineOnly_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("lookedUp"); // the text for the direction key
    const QString asKey = QStringLiteral("HMLanguageDirection");
    QTest::newRow("unset reads as left to right") << 0 << QByteArray() << 1 << 0 << asKey;
    QTest::newRow("rtl") << 1 << QByteArray("\"HMLanguageDirection\" = \"rtl\";") << 2 << 0
                         << asKey;
    QTest::newRow("ltr") << 2 << QByteArray("\"HMLanguageDirection\" = \"ltr\";") << 1 << 0
                         << asKey;
    QTest::newRow("anything but ltr")
        << 1 << QByteArray("\"HMLanguageDirection\" = \"LTR\";") << 2 << 0 << asKey;
    QTest::newRow("key matched exactly")
        << 1 << QByteArray("\"hmlanguagedirection\" = \"rtl\";") << 1 << 1 << QStringLiteral("rtl");
    QTest::newRow("kept without a direction line")
        << 2 << QByteArray("\"K\" = \"V\";") << 2 << 1 << asKey;
}

void TestLocalization::direction_fromItsOwnLineOnly()
{
    QFETCH(int, before);
    QFETCH(QByteArray, contents);
    QFETCH(int, direction);
    QFETCH(int, entries);
    QFETCH(QString, lookedUp);
    loc()->setLanguageDirection(before);
    loc()->loadFromContents(contents);
    QCOMPARE(loc()->languageDirection(), direction);
    QCOMPARE(loc()->localizedStrings().size(), entries);
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("HMLanguageDirection")), lookedUp);
}

void TestLocalization::secondTable_replacesEntries_keepsDirection()
{
    const auto write = [this](const char *name, const QByteArray &contents) {
        QFile file(m_dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    };
    write("AA.txt", "\"HMLanguageDirection\" = \"rtl\";\n\"One\" = \"1\";\n\"Two\" = \"2\";\n");
    write("BB.txt", "\"Three\" = \"3\";\n");

    loc()->setLanguage(QStringLiteral("aa"));
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("Two")), QStringLiteral("2"));
    QCOMPARE(loc()->languageDirection(), 2);

    loc()->setLanguage(QStringLiteral("bb"));
    QCOMPARE(loc()->activeLanguage(), QStringLiteral("bb"));
    QCOMPARE(loc()->localizedStrings().size(), 1);
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("One")), QStringLiteral("One"));
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("Three")), QStringLiteral("3"));
    QCOMPARE(loc()->languageDirection(), 2);
}

void TestLocalization::shippedEnglish_coversEveryKeyInUse()
{
    // The shipped file comes from the resources linked into this executable.
    loc()->setResourceDirectory(QStringLiteral(":/lang"));
    loc()->setLanguage(QStringLiteral("en"));
    QCOMPARE(loc()->languageDirection(), 1);

    QSet<QString> expectedKeys;
    for (const QString &key : kKeysInUse) {
        expectedKeys.insert(key.toUpper());
        QVERIFY2(loc()->localizedStrings().contains(key.toUpper()), qPrintable(key));
        QVERIFY2(!loc()->localizedStringForKey(key).trimmed().isEmpty(), qPrintable(key));
    }
    for (const QString &key : kShortCodes)
        QVERIFY2(loc()->localizedStringForKey(key) != key, qPrintable(key));
    // Nothing else, e.g. an entry made by a comment line that holds quotes.
    for (auto it = loc()->localizedStrings().cbegin(); it != loc()->localizedStrings().cend(); ++it)
        QVERIFY2(expectedKeys.contains(it.key()), qPrintable(it.key()));

    // The panel falls back to the text of "Waiting" only when the empty key has no entry.
    QVERIFY(!loc()->localizedStrings().contains(QString()));
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("Verson : 2.4.1")),
             QStringLiteral("Version : 2.4.1"));
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("Button Ok")), QStringLiteral("OK"));
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("Column IP Address")),
             QStringLiteral("IP Address"));
    QVERIFY(loc()->localizedStringForKey(QStringLiteral("Copyright Notice")).contains(u'\u00A9'));
    // The countdown line is built as text + seconds + text: the spaces must survive.
    QVERIFY(loc()
                ->localizedStringForKey(QStringLiteral("Please wait while setting.  remaining "))
                .endsWith(u' '));
    QVERIFY(loc()->localizedStringForKey(QStringLiteral(" seconds")).startsWith(u' '));
}

QTEST_GUILESS_MAIN(TestLocalization)
#include "test_localization.moc"
