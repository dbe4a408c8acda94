/*
 * Tests the window's text table from single lines up to whole shipped languages: how "key" =
 * "text" lines are read, what a lookup gives when a text is absent, how the writing direction is
 * kept, and which language a user gets. The tests share one HMLocalization object, and init() puts
 * back its folder, direction and table before each test and each data row. Tests of the rules
 * write small files into a temporary folder or load bytes directly; tests of the shipped texts
 * switch to the :/lang resources first. The key lists below are what the shipped English file is
 * measured against, and English is in turn the measure for the other languages. initTestCase must
 * stay the first to ask for the shared object, as it tests its creation by racing threads.
 */
#include "support/HMLocalization.h"
#include "support/LanguageChoice.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <ScoutrelVersion.h>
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
    QStringLiteral("Unexpected result"),
    QStringLiteral("Conflicting answers"),
    QStringLiteral("Address of another recorder"),
    QStringLiteral("Address of this computer"),
    QStringLiteral("Gateway outside subnet"),
    QStringLiteral("Address outside networks"),
    QStringLiteral("Apply anyway"),
    QStringLiteral("Plan keeps address"),
    QStringLiteral("Select a recorder"),
    QStringLiteral("Dialog recorder"),
    QStringLiteral("Changing recorder"),
    QStringLiteral("Now at"),
    QStringLiteral("Not found after apply"),
    QStringLiteral("Settings unanswered"),
    QStringLiteral("Unanswered now at"),
    QStringLiteral("Unanswered did not take"),
    QStringLiteral("Unanswered not found"),
    QStringLiteral("Settings did not take"),
    QStringLiteral("No browser"),
    QStringLiteral("Recorder list"),
    QStringLiteral("Filter placeholder"),
    QStringLiteral("Export CSV"),
    QStringLiteral("Export JSON"),
    QStringLiteral("Export failed"),
    QStringLiteral("Copy row"),
    QStringLiteral("Copy cell"),
    QStringLiteral("Keep searching"),
    QStringLiteral("Keep searching tip"),
    QStringLiteral("Show known"),
    QStringLiteral("Show known tip"),
    QStringLiteral("Column Last seen"),
    QStringLiteral("Column Note"),
    QStringLiteral("Edit note"),
    QStringLiteral("Row new"),
    QStringLiteral("Row back"),
    QStringLiteral("Row missing"),
    QStringLiteral("Row not found"),
    QStringLiteral("Row never found"),
    QStringLiteral("Row changed"),
    QStringLiteral("Row was"),
    QStringLiteral("Known not kept"),
    QStringLiteral("Known no file"),
    QStringLiteral("Note not kept"),
    QStringLiteral("Column MAC"),
    QStringLiteral("Column Model"),
    QStringLiteral("Column Protocol"),
    QStringLiteral("Column DHCP"),
    QStringLiteral("Column HTTP Port"),
    QStringLiteral("Column Interface"),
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
    QStringLiteral("Search failed"),
    QStringLiteral("Check network Failed"),
    QStringLiteral("Search stopped at recorders"),
    QStringLiteral("Search stopped after time"),
    QStringLiteral("Search replies lost"),
    QStringLiteral("Search replies recovered"),
    QStringLiteral("Button Close"),
    QStringLiteral("Waiting"),
    QStringLiteral("SetupSetPwd Text"),
    QStringLiteral("SetupSetPwd Admin"),
    QStringLiteral("SetupSetPwd Pwd"),
    QStringLiteral("User name empty"),
    QStringLiteral("Checking password"),
    QStringLiteral("Button Ok"),
    QStringLiteral("Button Cancel"),
    QStringLiteral("Invalid Username/Password Combination"),
    QStringLiteral("Kelvaro Scoutrel"),
    QStringLiteral("Copyright Notice"),
    // The About window's key follows the project's version: a new version needs its line here.
    QStringLiteral("Verson : " SCOUTREL_VERSION),
    QStringLiteral("Window Title"),
    QStringLiteral("Combo DHCP"),
    QStringLiteral("Combo Fixed IP"),
    QStringLiteral("Column Name"),
    QStringLiteral("Column IP Address"),
    QStringLiteral("Column Netmask"),
    QStringLiteral("Column Gateway"),
    QStringLiteral("Column Cloud"),
    QStringLiteral("No device found help"),
    QStringLiteral("List cloud on"),
    QStringLiteral("List cloud off"),
    QStringLiteral("List cloud status"),
    QStringLiteral("List status"),
    QStringLiteral("List status name"),
    QStringLiteral("Changing recorder DHCP"),
    QStringLiteral("Dialog title"),
    QStringLiteral("Verson : 2.4.1"),
    QStringLiteral("Save report"),
    QStringLiteral("Forget passwords"),
    QStringLiteral("Forget passwords tip"),
    QStringLiteral("Button Reload"),
    QStringLiteral("Reload tip"),
    QStringLiteral("No recorder selected"),
    QStringLiteral("View status"),
    QStringLiteral("View loading"),
    QStringLiteral("View loaded at"),
    QStringLiteral("View no password"),
    QStringLiteral("View refused"),
    QStringLiteral("View not offered"),
    QStringLiteral("View bad status"),
    QStringLiteral("View timed out"),
    QStringLiteral("View TLS failed"),
    QStringLiteral("View failed"),
    QStringLiteral("View nothing read"),
    QStringLiteral("Change claimed"),
    QStringLiteral("Claim failed"),
    QStringLiteral("Certificate pinned"),
    QStringLiteral("Certificate changed"),
    QStringLiteral("Button Trust new"),
    QStringLiteral("Pin not forgotten"),
    QStringLiteral("Thing storage"),
    QStringLiteral("Thing format"),
    QStringLiteral("Thing cameras"),
    QStringLiteral("Thing camera add"),
    QStringLiteral("Thing camera delete"),
    QStringLiteral("Thing cloud"),
    QStringLiteral("Thing cloud enable"),
    QStringLiteral("Thing portal"),
    QStringLiteral("Storage"),
    QStringLiteral("Column Disk"),
    QStringLiteral("Column Capacity"),
    QStringLiteral("Column Used"),
    QStringLiteral("Column Free"),
    QStringLiteral("Column Recordable"),
    QStringLiteral("Column Status"),
    QStringLiteral("Column File system"),
    QStringLiteral("Slot disk"),
    QStringLiteral("Slot empty"),
    QStringLiteral("Partition"),
    QStringLiteral("One slot"),
    QStringLiteral("Button Format"),
    QStringLiteral("Format none ticked"),
    QStringLiteral("Format disk"),
    QStringLiteral("Format question"),
    QStringLiteral("Button Erase"),
    QStringLiteral("Format declined"),
    QStringLiteral("Format not sent"),
    QStringLiteral("Format started"),
    QStringLiteral("Format bar"),
    QStringLiteral("Format done"),
    QStringLiteral("Format running"),
    QStringLiteral("Close during format"),
    QStringLiteral("Button Close anyway"),
    QStringLiteral("Cameras"),
    QStringLiteral("Column Added"),
    QStringLiteral("Column Brand"),
    QStringLiteral("Column Camera model"),
    QStringLiteral("Column Camera protocol"),
    QStringLiteral("Column Camera user"),
    QStringLiteral("Column Camera password"),
    QStringLiteral("Added yes"),
    QStringLiteral("Added no"),
    QStringLiteral("Password hidden"),
    QStringLiteral("Button Show password"),
    QStringLiteral("Camera slot"),
    QStringLiteral("Camera user"),
    QStringLiteral("Camera password"),
    QStringLiteral("Button Add camera"),
    QStringLiteral("Button Delete camera"),
    QStringLiteral("No cameras"),
    QStringLiteral("Select camera"),
    QStringLiteral("Camera added"),
    QStringLiteral("Delete camera question"),
    QStringLiteral("Button Empty slot"),
    QStringLiteral("Camera deleted"),
    QStringLiteral("Cloud"),
    QStringLiteral("Cloud status"),
    QStringLiteral("Cloud on"),
    QStringLiteral("Cloud off"),
    QStringLiteral("Button Enable cloud"),
    QStringLiteral("Cloud enabled"),
    QStringLiteral("Portal line"),
    QStringLiteral("Cloud sign in"),
    QStringLiteral("Cloud sign up"),
    QStringLiteral("Cloud email"),
    QStringLiteral("Cloud password"),
    QStringLiteral("Cloud first"),
    QStringLiteral("Cloud last"),
    QStringLiteral("Button Register"),
    QStringLiteral("Cloud fill"),
    QStringLiteral("Portal host refused"),
    QStringLiteral("Portal question"),
    QStringLiteral("Button Send"),
    QStringLiteral("Portal declined"),
    QStringLiteral("Portal sending"),
    QStringLiteral("Portal bad status"),
    QStringLiteral("Portal refused"),
    QStringLiteral("Portal add refused"),
    QStringLiteral("Registered"),
    QStringLiteral("Report title"),
    QStringLiteral("Report filter"),
    QStringLiteral("Report nothing"),
    QStringLiteral("Report password"),
    QStringLiteral("Report saved"),
    QStringLiteral("Report failed"),
    QStringLiteral("Dialog recorders"),
    QStringLiteral("Plan tab"),
    QStringLiteral("Plan selection"),
    QStringLiteral("Plan all DHCP"),
    QStringLiteral("Plan first address"),
    QStringLiteral("Assign addresses"),
    QStringLiteral("Open plan"),
    QStringLiteral("Save plan"),
    QStringLiteral("Apply plan"),
    QStringLiteral("Plan preview"),
    QStringLiteral("Plan progress"),
    QStringLiteral("Plan note"),
    QStringLiteral("Plan column now"),
    QStringLiteral("Plan column status"),
    QStringLiteral("Plan not found"),
    QStringLiteral("Plan status waiting"),
    QStringLiteral("Plan status accepted"),
    QStringLiteral("Plan status change"),
    QStringLiteral("Plan status verified"),
    QStringLiteral("Plan status unchanged"),
    QStringLiteral("Plan status not found"),
    QStringLiteral("Plan status refused"),
    QStringLiteral("Plan status unanswered"),
    QStringLiteral("Plan status not seen"),
    QStringLiteral("Plan status different"),
    QStringLiteral("Plan status failed"),
    QStringLiteral("Column Default account"),
    QStringLiteral("Check default accounts"),
    QStringLiteral("Check default accounts tip"),
    QStringLiteral("Default account checking"),
    QStringLiteral("Default account default"),
    QStringLiteral("Default account changed"),
    QStringLiteral("Default account no answer"),
    QStringLiteral("Change password"),
    QStringLiteral("Change password title"),
    QStringLiteral("Change password text"),
    QStringLiteral("Change password current"),
    QStringLiteral("Change password new user"),
    QStringLiteral("Change password typed"),
    QStringLiteral("Change password new"),
    QStringLiteral("Change password again"),
    QStringLiteral("Change password generated"),
    QStringLiteral("Change password user problem"),
    QStringLiteral("Change password empty"),
    QStringLiteral("Change password mismatch"),
    QStringLiteral("Change password too long"),
    QStringLiteral("Account plain question"),
    QStringLiteral("Account file title"),
    QStringLiteral("Account file filter"),
    QStringLiteral("Account file refused"),
    QStringLiteral("Account file written"),
    QStringLiteral("Account summary"),
    QStringLiteral("Account changed"),
    QStringLiteral("Account current refused"),
    QStringLiteral("Account change refused"),
    QStringLiteral("Account not proved"),
    QStringLiteral("Account unsupported"),
    QStringLiteral("Plan same address"),
    QStringLiteral("Plan row problem"),
    QStringLiteral("Plan proving"),
    QStringLiteral("Plan running"),
    QStringLiteral("Plan row status"),
    QStringLiteral("Plan summary"),
    QStringLiteral("Plan not verified"),
    QStringLiteral("Plan file filter"),
    QStringLiteral("Plan not read"),
    QStringLiteral("Plan refused"),
    QStringLiteral("Plan not saved"),
    QStringLiteral("Search addresses"),
    QStringLiteral("Search addresses tip"),
    QStringLiteral("Search addresses title"),
    QStringLiteral("Search addresses prompt"),
    QStringLiteral("Search addresses field"),
    QStringLiteral("Search addresses problem"),
    QStringLiteral("Search addresses button"),
    QStringLiteral("Search addresses syntax"),
    QStringLiteral("Search addresses unusable"),
    QStringLiteral("Search addresses too many"),
    QStringLiteral("Search addresses empty"),
    QStringLiteral("Search addresses count"),
    QStringLiteral("Mark not reachable"),
    QStringLiteral("Mark unicast"),
    QStringLiteral("Mark shared"),
    QStringLiteral("LAN proposal"),
    QStringLiteral("Button Use proposal"),
    QStringLiteral("Proposal note"),
    QStringLiteral("Unicast unanswered"),
};

// Short codes read badly as they stand, so their texts must differ from the key.
const QStringList kShortCodes = {
    QStringLiteral("Search stopped at recorders"),
    QStringLiteral("Search stopped after time"),
    QStringLiteral("Search replies lost"),
    QStringLiteral("Search replies recovered"),
    QStringLiteral("Settings not sent"),
    QStringLiteral("Settings refused"),
    QStringLiteral("Unexpected result"),
    QStringLiteral("Conflicting answers"),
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
    QStringLiteral("Settings unanswered"),
    QStringLiteral("Unanswered now at"),
    QStringLiteral("Unanswered did not take"),
    QStringLiteral("Unanswered not found"),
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
    QStringLiteral("Column Interface"),
    QStringLiteral("Search failed"),
    QStringLiteral("List fixed"),
    QStringLiteral("Window Title"),
    QStringLiteral("Copyright Notice"),
};

// The languages the window ships in.
const QStringList kShippedLanguages = {
    QStringLiteral("en"),    QStringLiteral("de"),    QStringLiteral("fr"), QStringLiteral("es"),
    QStringLiteral("pt-BR"), QStringLiteral("it"),    QStringLiteral("pl"), QStringLiteral("ru"),
    QStringLiteral("tr"),    QStringLiteral("zh-CN"), QStringLiteral("ja"), QStringLiteral("ar"),
};

// Messages that name a button must name it as the button reads.
const QList<std::pair<const char *, const char *>> kButtonsNamed = {
    {"Settings did not take", "Refresh"},
    {"Settings did not take", "Apply"},
    {"Not found after apply", "Refresh"},
    {"Settings not sent", "Apply"},
    {"Unanswered did not take", "Apply"},
    {"Unanswered not found", "Refresh"},
    {"LAN proposal", "Apply"},
    {"LAN proposal", "Button Use proposal"},
};

// Gives the %1 to %9 markers of a text as a sorted list, so that two texts can be compared by the
// values they take. Repeats are kept: "%1 of %1" gives two entries and does not match a text with
// a single %1.
QStringList placeholders(const QString &text)
{
    // One digit is matched, so "%10" counts as "%1". The pattern is static because the function
    // runs twice for each text of a language, and compiling it once is enough.
    static const QRegularExpression marker(QStringLiteral("%[1-9]"));
    QStringList found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    // Word order differs between languages: "%2 on %1" and "%1: %2" both become %1, %2 here and so
    // compare equal.
    found.sort();
    return found;
}

} // namespace

class TestLocalization : public QObject {
    Q_OBJECT
private slots:
    // The racing calls are the process's first ones: initTestCase runs before any init.
    void initTestCase();
    // Qt Test calls this before each test function, and again before each row of a test with data.
    // A _data function runs once ahead of that, so what it sets on the shared object is gone when
    // its rows run.
    void init();
    void setLanguage_withoutFile_givesKeysAndDropsTheOldTable();
    void setLanguage_readsTheUpperCasedFileName();
    void lookup_followsTheLineRules_data();
    void lookup_followsTheLineRules();
    void direction_fromItsOwnLineOnly_data();
    void direction_fromItsOwnLineOnly();
    void secondTable_replacesEntries_keepsDirection();
    void shippedEnglish_coversEveryKeyInUse();
    void shippedLanguages_areAllThere();
    void shippedLanguage_followsEnglish_data();
    void shippedLanguage_followsEnglish();
    void setLanguage_fallsBackToEnglishPerKey();
    void availableLanguages_namesEachFile();
    void chooseLanguage_firstUserLanguageWithAFile_data();
    void chooseLanguage_firstUserLanguageWithAFile();

private:
    // The object belongs to the process, not to the test: nothing here deletes it, and what one
    // test leaves in it would reach the next without init().
    HMLocalization *loc() { return HMLocalization::sharedInstance(); }
    // One folder for the whole run, deleted with the test object. init() does not empty it, so
    // files written by one test are still there for later ones; a new test needs a file name of
    // its own or must allow for them.
    QTemporaryDir m_dir;
};

// Sixteen threads ask for the shared object at the same moment, and each must get the same
// pointer. If creation were not guarded, two of them could each make an object and the pointers
// would differ.
void TestLocalization::initTestCase()
{
    constexpr int kThreads = 16;
    // The count must equal the number of threads started: with fewer arrivals than the count, the
    // threads would wait for ever and the joins below would not return.
    std::latch start(kThreads);
    // Full size from the start, so each thread writes its own element without a lock and the
    // vector never reallocates under them.
    std::vector<HMLocalization *> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is taken by value because the loop changes it while threads start. The latch
        // and the vector are taken by reference, which holds because the threads are joined before
        // either goes out of scope.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[size_t(i)] = HMLocalization::sharedInstance();
        });
    }
    // The joins come before any check for two reasons: they make the threads' writes visible here,
    // and a failing QCOMPARE returns from the function, which would end the program if a
    // std::thread were still joinable.
    for (auto &t : threads)
        t.join();
    // The comparisons are made on the main thread, after the race, so a failure is reported from
    // the thread the test runs on.
    for (HMLocalization *p : seen)
        QCOMPARE(p, HMLocalization::sharedInstance());
}

// Brings the shared object to a known state: the temporary folder, no direction, no texts. A test
// that wants the shipped files has to set :/lang itself. The active language's name is not set
// here, so the tests that check it call setLanguage() first.
void TestLocalization::init()
{
    // A failure in init() makes Qt Test skip the test function, so no test goes on without a
    // folder to write to.
    QVERIFY(m_dir.isValid());
    loc()->setResourceDirectory(m_dir.path());
    // 0 means not set and reads as 1, left to right; 2 is right to left. It has to be put back by
    // hand, because loading a table without a direction line keeps the direction that was there.
    loc()->setLanguageDirection(0);
    // Empty contents give an empty table, and a table loaded this way has no English behind it, so
    // lookups start by returning their keys.
    loc()->loadFromContents(QByteArray());
}

// A language whose file does not exist is still taken as the active one, but with an empty table:
// texts of the language before it must not show through.
void TestLocalization::setLanguage_withoutFile_givesKeysAndDropsTheOldTable()
{
    // One entry is loaded and proved to work first; without it, the empty table further down could
    // simply be the one init() left.
    loc()->loadFromContents(QByteArrayLiteral("\"No device found\" = \"Nothing here\";\n"));
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("No device found")),
             QStringLiteral("Nothing here"));

    loc()->setLanguage(QStringLiteral("zz")); // no ZZ.txt in the folder
    // The name changes even though nothing could be read, so the active language alone does not
    // tell that a file was found.
    QCOMPARE(loc()->activeLanguage(), QStringLiteral("zz"));
    QVERIFY(loc()->localizedStrings().isEmpty());
    // The key that had a text a moment ago now comes back as itself, which shows that the old
    // entry is gone from lookups as well as from the table.
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("No device found")),
             QStringLiteral("No device found"));
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("Button Ok")),
             QStringLiteral("Button Ok"));
}

// The language code is given in lower case and the file is named in capitals: "xx" has to lead to
// XX.txt. Where file names are case-sensitive, a code used as it stands would find nothing.
void TestLocalization::setLanguage_readsTheUpperCasedFileName()
{
    QFile file(m_dir.filePath(QStringLiteral("XX.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\"Button Ok\" = \"D'accord\";\n");
    // Closing writes out QFile's buffer. Without it the file could still be empty when
    // setLanguage() reads it below.
    file.close();

    loc()->setLanguage(QStringLiteral("xx"));
    QCOMPARE(loc()->activeLanguage(), QStringLiteral("xx"));
    // The apostrophe inside the text is an ordinary character; double quotes alone mark where a
    // text begins and ends.
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("Button Ok")), QStringLiteral("D'accord"));
}

// Each row is a whole file's contents, one key to look up, the text expected for it and the size
// of the table. The size is needed because a missing key returns itself: the text alone could not
// tell a missing entry from one whose text equals its key.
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
    // The file is left at one entry and the answer is the key exactly as asked for, not the folded
    // form used for comparing, since a window may show it.
    QTest::newRow("absent key keeps its case")
        << ok << QStringLiteral("Button Cancel") << QStringLiteral("Button Cancel") << 1;
    // The equals sign and the semicolon carry no meaning: the first quoted part is the key and the
    // second the text, whatever stands between or after them.
    QTest::newRow("two quoted parts alone")
        << QByteArray("\"K\" \"V\"") << QStringLiteral("K") << QStringLiteral("V") << 1;
    // The third quote opens the text and no fourth closes it, so the text runs to the line end and
    // takes the semicolon with it. The damage stays on that line: "L" loads as well, which makes
    // two entries.
    QTest::newRow("no closing quote: text to line end")
        << QByteArray("\"K\" = \"to the end;\n\"L\" = \"2\";") << QStringLiteral("K")
        << QStringLiteral("to the end;") << 2;
    QTest::newRow("line without quotes skipped, rest loads")
        << QByteArray("just words\n\"K\" = \"V\";\n") << QStringLiteral("K") << QStringLiteral("V")
        << 1;
    // V stands without quotes, so the line has a key but no text. It makes no entry at all, rather
    // than an empty one, and the lookup gives back "K".
    QTest::newRow("two quotes only is no entry")
        << QByteArray("\"K\" = V;\n") << QStringLiteral("K") << QStringLiteral("K") << 0;
    // In a file with CR LF line ends the CR falls outside the quotes here, so it never becomes
    // part of the text.
    QTest::newRow("CR after the closing quote dropped")
        << QByteArray("\"K\" = \"V\";\r\n") << QStringLiteral("K") << QStringLiteral("V") << 1;
    // With no closing quote the text reaches to the LF, so the CR before it is kept and the text
    // is two characters, V and CR.
    QTest::newRow("CR kept without closing quote")
        << QByteArray("\"K\" = \"V\r\n") << QStringLiteral("K") << QStringLiteral("V\r") << 1;
    // "K" and "k" are one key, so the second line replaces the first: one entry, with the text 2.
    QTest::newRow("later duplicate wins") << QByteArray("\"K\" = \"1\";\n\"k\" = \"2\";\n")
                                          << QStringLiteral("K") << QStringLiteral("2") << 1;
    // In the file this is the four characters a, backslash, n, b, and the lookup gives the same
    // four: there are no escapes, so a text cannot hold a line break or a double quote by way of
    // one.
    QTest::newRow("backslash is ordinary")
        << QByteArray("\"K\" = \"a\\nb\";") << QStringLiteral("K") << QStringLiteral("a\\nb") << 1;
    QTest::newRow("pieces past the text ignored")
        << QByteArray("\"K\" = \"V\" \"W\";") << QStringLiteral("K") << QStringLiteral("V") << 1;
    // An entry with an empty text counts as found: the lookup gives an empty string, not the key.
    // QCOMPARE takes the null QString() here as equal to an empty one.
    QTest::newRow("empty text is an entry")
        << QByteArray("\"K\" = \"\";") << QStringLiteral("K") << QString() << 1;
    // The file's key has two spaces before "remaining" and the lookup has one. They are different
    // keys, so the one asked for comes back unchanged.
    QTest::newRow("spaces in keys matter")
        << QByteArray("\"Please wait while setting.  remaining \" = \"Wait \";\n")
        << QStringLiteral("Please wait while setting. remaining ")
        << QStringLiteral("Please wait while setting. remaining ") << 1;
    QTest::newRow("UTF-8 text") << QByteArray("\"K\" = \"\xC2\xA9 2026\";") << QStringLiteral("K")
                                << QString::fromUtf8("\xC2\xA9 2026") << 1;
    // The byte FF occurs nowhere in valid UTF-8. One such byte rejects the whole contents, so even
    // the sound first line gives no entry: zero entries, and "K" comes back as itself.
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
    // The size is checked after the lookup, which also shows that looking up an absent key does
    // not add it to the table.
    QCOMPARE(loc()->localizedStrings().size(), entries);
}

// The direction is 1 for left to right and 2 for right to left. Rows that expect a change start
// from the other value, so that a direction line which was ignored would be noticed.
void TestLocalization::direction_fromItsOwnLineOnly_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("lookedUp"); // the text for the direction key
    const QString asKey = QStringLiteral("HMLanguageDirection");
    // The stored 0 is never handed out: with no direction line the answer is 1.
    QTest::newRow("unset reads as left to right") << 0 << QByteArray() << 1 << 0 << asKey;
    // The direction goes from 1 to 2 while the table stays empty: the direction line is taken out
    // and not kept as a text, so looking up its key gives the key.
    QTest::newRow("rtl") << 1 << QByteArray("\"HMLanguageDirection\" = \"rtl\";") << 2 << 0
                         << asKey;
    QTest::newRow("ltr") << 2 << QByteArray("\"HMLanguageDirection\" = \"ltr\";") << 1 << 0
                         << asKey;
    // The value is compared with its case. "LTR" is not "ltr", and whatever is not "ltr" means
    // right to left, so this goes from 1 to 2.
    QTest::newRow("anything but ltr")
        << 1 << QByteArray("\"HMLanguageDirection\" = \"LTR\";") << 2 << 0 << asKey;
    // Unlike ordinary keys, the direction key must match in case. In lower case it is a plain
    // entry: the direction stays 1, the table has one entry, and the lookup, which ignores case,
    // finds "rtl".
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
    // This has to come before the load, as it stands for the direction the language before had
    // left behind; after it, it would overwrite the result.
    loc()->setLanguageDirection(before);
    loc()->loadFromContents(contents);
    QCOMPARE(loc()->languageDirection(), direction);
    QCOMPARE(loc()->localizedStrings().size(), entries);
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("HMLanguageDirection")), lookedUp);
}

// Switching from one language file to another replaces the texts completely but leaves the
// direction alone when the new file says nothing about it.
void TestLocalization::secondTable_replacesEntries_keepsDirection()
{
    // QVERIFY in a lambda returns from the lambda only: a file that cannot be opened marks the
    // test as failed, but the lines after the call still run. The file is closed as the lambda
    // ends, so its contents are on disk before setLanguage() reads them.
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
    // AA.txt gave two texts and BB.txt gives one. A size of 1 shows the tables were not merged,
    // which would have made 3.
    QCOMPARE(loc()->localizedStrings().size(), 1);
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("One")), QStringLiteral("One"));
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("Three")), QStringLiteral("3"));
    // Still 2, from AA.txt: a language file that leaves out its direction line takes over that of
    // the language shown before it.
    QCOMPARE(loc()->languageDirection(), 2);
}

// Compares the shipped English file with the key lists in both directions: each key in use has a
// text that is not blank, and the file holds no key beyond them. A window that gets a new text
// therefore needs its key in kKeysInUse and in the English file together.
void TestLocalization::shippedEnglish_coversEveryKeyInUse()
{
    // The shipped file comes from the resources linked into this executable.
    loc()->setResourceDirectory(QStringLiteral(":/lang"));
    loc()->setLanguage(QStringLiteral("en"));
    QCOMPARE(loc()->languageDirection(), 1);

    // Kept in capitals, the form in which the table holds its keys. The table is searched directly
    // here, and that search, unlike localizedStringForKey(), does not ignore case.
    QSet<QString> expectedKeys;
    for (const QString &key : kKeysInUse) {
        expectedKeys.insert(key.toUpper());
        // The entry itself is checked before its text, because a lookup of a missing key returns
        // the key and would pass the check for a blank text.
        QVERIFY2(loc()->localizedStrings().contains(key.toUpper()), qPrintable(key));
        QVERIFY2(!loc()->localizedStringForKey(key).trimmed().isEmpty(), qPrintable(key));
    }
    // A lookup that finds nothing returns the key, so this also catches a code shown raw. The
    // comparison minds case: "Button Ok" passes with the text "OK".
    for (const QString &key : kShortCodes)
        QVERIFY2(loc()->localizedStringForKey(key) != key, qPrintable(key));
    // Nothing else, e.g. an entry made by a comment line that holds quotes.
    for (auto it = loc()->localizedStrings().cbegin(); it != loc()->localizedStrings().cend(); ++it)
        QVERIFY2(expectedKeys.contains(it.key()), qPrintable(it.key()));

    // The panel falls back to the text of "Waiting" only when the empty key has no entry.
    QVERIFY(!loc()->localizedStrings().contains(QString()));
    // The key is spelled "Verson" and the text "Version", and the two must stay different. The
    // version macro is a string literal which the compiler joins to each, so the English file
    // needs a line for exactly this version.
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("Verson : " SCOUTREL_VERSION)),
             QStringLiteral("Version : " SCOUTREL_VERSION));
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

// Checks one way only: a language of the list that has no file fails, while a file beyond the list
// is allowed and is tested by the rows of shippedLanguage_followsEnglish. The codes must match in
// case, as in "pt-BR".
void TestLocalization::shippedLanguages_areAllThere()
{
    loc()->setResourceDirectory(QStringLiteral(":/lang"));
    const QStringList available = loc()->availableLanguages();
    for (const QString &code : kShippedLanguages)
        QVERIFY2(available.contains(code), qPrintable(code));
}

void TestLocalization::shippedLanguage_followsEnglish_data()
{
    QTest::addColumn<QString>("code");
    // Needed here although the test sets it again: this function runs before init(), when the
    // folder is still the one the last test used.
    loc()->setResourceDirectory(QStringLiteral(":/lang"));
    // Every file there is, so a language a translator adds is checked without a new row.
    for (const QString &code : loc()->availableLanguages()) {
        // English is what the others are compared with; against itself, its longer phrases would
        // fail as untranslated.
        if (code != QLatin1String("en"))
            QTest::newRow(qPrintable(code)) << code;
    }
}

// Holds one shipped language against English: the same keys, no blank texts, no phrase left in
// English, the same markers and outer spaces, its own direction, and messages that name buttons as
// the buttons read.
void TestLocalization::shippedLanguage_followsEnglish()
{
    QFETCH(QString, code);
    // init() has put the temporary folder back since the rows were made, so the resources have to
    // be chosen again for each row.
    loc()->setResourceDirectory(QStringLiteral(":/lang"));
    loc()->setLanguage(QStringLiteral("en"));
    // This has to be a copy: setLanguage(code) below replaces the table, and a reference could
    // then show the other language's texts, which would be compared with themselves.
    const QHash<QString, QString> english = loc()->localizedStrings();
    // With an empty English table the loop over its entries would check nothing and pass.
    QVERIFY(!english.isEmpty());

    // The code must name a language QLocale knows, or no user is ever given the file.
    const QLocale language(code);
    // QLocale turns a name it does not know into the C locale.
    QVERIFY2(language.language() != QLocale::C, qPrintable(code));
    // The language is turned back into a code and compared with the part before the hyphen, "pt"
    // for "pt-BR", so a code that QLocale read as some other language is caught.
    QCOMPARE(QLocale::languageToCode(language.language()), code.section(u'-', 0, 0));

    // The file sets its own direction: start from the other one.
    const int direction = language.textDirection() == Qt::RightToLeft ? 2 : 1;
    // 3 minus the direction swaps 1 and 2: Arabic expects 2 and starts from 1, German expects 1
    // and starts from 2. A file without a direction line would keep the wrong one and fail below.
    loc()->setLanguageDirection(3 - direction);
    loc()->setLanguage(code);
    QCOMPARE(loc()->languageDirection(), direction);

    // The language's own table is used for the checks in the loop, as localizedStringForKey()
    // would fill a gap with the English text and hide it.
    const QHash<QString, QString> &texts = loc()->localizedStrings();
    for (auto it = english.cbegin(); it != english.cend(); ++it) {
        const QString &key = it.key();
        QVERIFY2(texts.contains(key), qPrintable(QStringLiteral("missing: ") + key));
        const QString &text = texts.value(key);
        const QString &en = it.value();
        QVERIFY2(!text.trimmed().isEmpty(), qPrintable(QStringLiteral("empty: ") + key));
        // Names and codes may read the same in every language; a phrase may not.
        static const QRegularExpression englishWord(QStringLiteral("\\b[a-z]{2,}\\b"));
        // Counts words of two or more letters that are wholly in lower case. "IP Address" has
        // none, so it may stay the same in another language; an unchanged "not found on the
        // network" has five and fails. Below three, equal texts are let through.
        QVERIFY2(text != en || en.count(englishWord) < 3,
                 qPrintable(QStringLiteral("left in English: ") + key));
        // A lost marker would leave a value out of the message, and an added one would show as it
        // stands. The order may differ, as placeholders() sorts.
        QVERIFY2(placeholders(text) == placeholders(en),
                 qPrintable(QStringLiteral("placeholders: ") + key));
        // Lines are built as text + number + text: the spaces at the ends carry them apart.
        QVERIFY2(text.front().isSpace() == en.front().isSpace() &&
                     text.back().isSpace() == en.back().isSpace(),
                 qPrintable(QStringLiteral("spaces at the ends: ") + key));
    }
    // The other half of the comparison: a misspelled key in a translation shows up here as
    // unknown, besides being reported as missing above.
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        QVERIFY2(english.contains(it.key()),
                 qPrintable(QStringLiteral("not in EN.txt: ") + it.key()));
    QVERIFY(!texts.contains(QString()));
    for (const auto &[message, button] : kButtonsNamed) {
        // As the button shows it: without the marker of its access key.
        QString buttonText = loc()->localizedStringForKey(QLatin1String(button));
        // Two forms of access key are removed: a letter in brackets at the end, as in "Text(&A)",
        // and an ampersand within the word, as in "&Apply". The bracketed form must go first: with
        // its ampersand already gone the pattern would not match, and "(A)" would stay in the
        // name.
        buttonText.remove(QRegularExpression(QStringLiteral("\\(&.\\)$"))).remove(u'&');
        // The button's text must appear in the message letter for letter, case included. Renaming
        // a button in a translation means changing the messages paired with it in kButtonsNamed
        // too.
        QVERIFY2(loc()->localizedStringForKey(QLatin1String(message)).contains(buttonText),
                 qPrintable(QStringLiteral("%1 does not name %2 as %3")
                                .arg(QLatin1String(message), QLatin1String(button), buttonText)));
    }
}

// A key is looked for in the language's own file, then in EN.txt, and is returned as it stands
// when neither has it. This is settled key by key, so a half-finished translation shows a mix of
// both languages.
void TestLocalization::setLanguage_fallsBackToEnglishPerKey()
{
    const auto write = [this](const char *name, const QByteArray &contents) {
        QFile file(m_dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    };
    // The two files disagree on the direction on purpose, and QQ.txt lacks "Exit", so that both
    // the borrowing of a text and the keeping of the direction can be seen.
    write("EN.txt", "\"HMLanguageDirection\" = \"ltr\";\n\"Apply\" = \"Apply\";\n"
                    "\"Exit\" = \"Exit\";\n");
    write("QQ.txt", "\"HMLanguageDirection\" = \"rtl\";\n\"Apply\" = \"Q-apply\";\n");

    loc()->setLanguage(QStringLiteral("qq"));
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("Apply")), QStringLiteral("Q-apply"));
    // Asked for in lower case: the answer "Exit" with its capital shows that the text came from
    // the English file and is not the key returned, and that case is ignored there as well.
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("exit")), QStringLiteral("Exit"));
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("Refresh")), QStringLiteral("Refresh"));
    // English lends its texts, not its direction, and stays out of the language's own table.
    QCOMPARE(loc()->languageDirection(), 2);
    // Just "Apply": the direction line is no entry, and the borrowed "Exit" is not copied in.
    // shippedLanguage_followsEnglish relies on this to find keys a translation lacks.
    QCOMPARE(loc()->localizedStrings().size(), 1);

    // A table loaded from contents has nothing behind it.
    loc()->loadFromContents("\"Apply\" = \"Marked\";\n");
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("Exit")), QStringLiteral("Exit"));

    // A language without a file still gets English.
    loc()->setLanguage(QStringLiteral("zz"));
    QCOMPARE(loc()->localizedStringForKey(QStringLiteral("Apply")), QStringLiteral("Apply"));
    // The English texts are reached by lookups alone, so an empty table does not mean that the
    // window has no texts to show.
    QVERIFY(loc()->localizedStrings().isEmpty());
}

// The list of languages comes from the file names alone: the files made here are empty. Names that
// do not end in .txt are passed over.
void TestLocalization::availableLanguages_namesEachFile()
{
    // A folder of its own, because the shared one still holds the files of earlier tests and the
    // list is compared in full. It is deleted when this test ends; init() points the shared object
    // elsewhere before the next one.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *name : {"DE.txt", "PT-BR.txt", "ZH-CN.txt", "notes.md"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        // Opening for writing is what creates the file; nothing has to be put in it.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    loc()->setResourceDirectory(dir.path());
    const QStringList codes = loc()->availableLanguages();
    // The order counts in this comparison. The code is not simply the file name in lower case:
    // PT-BR.txt becomes "pt-BR", with the territory in capitals, the form in which locale names
    // are written.
    QCOMPARE(codes,
             (QStringList{QStringLiteral("de"), QStringLiteral("pt-BR"), QStringLiteral("zh-CN")}));
    // Each name leads back to its file.
    for (const QString &code : codes)
        QVERIFY(QFile::exists(dir.filePath(code.toUpper() + QStringLiteral(".txt"))));
}

// Each row gives the user's languages, most wanted first, the languages that have files, and the
// one to be chosen. The list of wanted languages is written as one string with spaces and split in
// the test.
void TestLocalization::chooseLanguage_firstUserLanguageWithAFile_data()
{
    QTest::addColumn<QString>("preferred"); // as QLocale::uiLanguages gives them
    QTest::addColumn<QStringList>("available");
    QTest::addColumn<QString>("expected");
    const QStringList shipped = kShippedLanguages;
    // Two files of one language, to show how a choice is made between territories; the shipped
    // list has a single Portuguese file.
    const QStringList twoPortuguese{QStringLiteral("pt-BR"), QStringLiteral("pt-PT")};
    const auto row = [](const char *name, const char *preferred, const QStringList &available,
                        const char *expected) {
        QTest::newRow(name) << QString::fromLatin1(preferred) << available
                            << QString::fromLatin1(expected);
    };
    row("German", "de-DE de-Latn-DE de", shipped, "de");
    // No entry here is "de" itself, so "de-CH" has to be matched by its language part.
    row("Swiss German, no bare de offered", "de-CH de-Latn-CH", shipped, "de");
    row("Brazil", "pt-BR pt-Latn-BR pt", shipped, "pt-BR");
    row("Portugal reads the Brazilian file", "pt-PT pt-Latn-PT", shipped, "pt-BR");
    row("Simplified Chinese", "zh-CN zh-Hans-CN zh", shipped, "zh-CN");
    // Singapore has no file of its own. The script decides: Hans is the simplified one, which is
    // what zh-CN is written in.
    row("Singapore writes Simplified", "zh-SG zh-Hans-SG", shipped, "zh-CN");
    // The language part is the same as that of zh-CN, but the script is not. A reader of Hant gets
    // English instead of a file in the other script.
    row("Traditional Chinese is not Simplified", "zh-TW zh-Hant-TW", shipped, "en");
    row("Arabic of Egypt", "ar-EG ar-Arab-EG ar", shipped, "ar");
    // Both Dutch entries are passed over before French is reached; English is the last resort and
    // not the answer to a first miss.
    row("first language without a file skipped", "nl-NL nl fr-FR fr", shipped, "fr");
    // "en-GB" has no file under that name, yet it counts as English and ends the search, so the
    // German further down is not taken.
    row("English before German", "en-GB en de", shipped, "en");
    row("C locale", "C", shipped, "en");
    row("nothing set", "", shipped, "en");
    row("no file for any", "sv-SE ko-KR", shipped, "en");
    // pt-BR stands first in the list of files, so taking the first file of the language would be
    // wrong here: an exact territory goes before the order of the list.
    row("the user's own territory wins", "pt-PT pt-Latn-PT", twoPortuguese, "pt-PT");
    // Neither file is for Angola, so the order of the list decides and pt-BR, the first, is taken.
    row("else the first of the language", "pt-AO pt-Latn-AO", twoPortuguese, "pt-BR");
}

void TestLocalization::chooseLanguage_firstUserLanguageWithAFile()
{
    QFETCH(QString, preferred);
    QFETCH(QStringList, available);
    QFETCH(QString, expected);
    // Empty parts are skipped so that the row with no language set gives an empty list; a plain
    // split of an empty string would give a list with one empty name.
    QCOMPARE(scoutrel::chooseLanguage(preferred.split(u' ', Qt::SkipEmptyParts), available),
             expected);
}

// Makes a main() without a GUI application, so the test needs no display. The .moc file has to be
// included after it because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestLocalization)
#include "test_localization.moc"
