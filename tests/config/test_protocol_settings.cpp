/*
 * Checks that ProtocolSettings takes well-formed values from an INI source and falls back to its
 * built-in default, with one warning, for a value it refuses. The data-driven tests write one
 * setting or one whole file into a shared temporary directory, load it, and compare what the
 * accessors return. Since init() turns unannounced warnings into failures, a row that expects one
 * has to announce it before the settings are loaded. The last test checks that loading leaves a
 * missing file missing.
 */
#include "config/ProtocolSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using scoutrel::ProtocolSettings;

class TestProtocolSettings : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and again before each data row, which matters
    // because the warning rule it sets lasts for one run only.
    void init();
    void defaults_areTheRecordersValues();
    void values_data();
    void values();
    void file_data();
    void file();
    void neverWrites();

private:
    // Shared by all tests and rows and removed with the object, so files from earlier rows are
    // still there. Tests stay apart by using different names: numbered .ini files, .conf files
    // named after the row, and untouched.ini.
    QTemporaryDir m_dir;
    QString iniWith(const QString &key, const QString &value);
};

// An announced message is matched first and used up by one occurrence. A second identical warning
// therefore reaches this rule and fails the row, which is how "once" is enforced.
void TestProtocolSettings::init()
{
    // A value is warned about once, and a good one not at all.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

// Returns the path of an INI source holding at most one value in the protocol group. An empty key
// sets nothing, which gives the defaults test a source without settings.
QString TestProtocolSettings::iniWith(const QString &key, const QString &value)
{
    // A new number per call gives s1.ini, s2.ini and so on, so no row can read a value left by an
    // earlier one.
    static int n = 0;
    const QString path = m_dir.filePath(QStringLiteral("s%1.ini").arg(++n));
    QSettings writer(path, QSettings::IniFormat);
    if (!key.isEmpty())
        writer.setValue(QStringLiteral("protocol/") + key, value);
    // Puts the value on disk before the caller opens the same path with its own QSettings.
    writer.sync();
    return path;
}

void TestProtocolSettings::defaults_areTheRecordersValues()
{
    // With no key present, each accessor has to give its default, and init() makes the test fail
    // if an absent key is warned about.
    QSettings empty(iniWith(QString(), QString()), QSettings::IniFormat);
    const ProtocolSettings s(empty);
    QCOMPARE(s.digestConstant(), QByteArray("N7vR-C0nf1g-v15!"));
    QCOMPARE(s.separator(), QStringLiteral(":"));
    QCOMPARE(s.counterConstant().toHex(), QByteArray("5aa5"));
    QCOMPARE(s.counterFiller(), quint8(0x3C));
    QCOMPARE(s.changeCounterConstant().toHex(), QByteArray("13579bdf2468ace0"));
    QCOMPARE(s.defaultUserName(), QStringLiteral("admin"));
    QVERIFY(s.defaultPassword().isEmpty());
}

// A refused value shows as the default in the read column together with warns set to true. Byte
// values are written there as lower-case hex, the form toHex() gives.
void TestProtocolSettings::values_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("read"); // what the accessor gives, as text
    QTest::addColumn<bool>("warns");   // once, naming the key
    QTest::newRow("digest constant") << "digestConstant"
                                     << "ABCDEFGHIJKLMNOP"
                                     << "ABCDEFGHIJKLMNOP" << false;
    QTest::newRow("digest constant, wrong length") << "digestConstant"
                                                   << "short"
                                                   << "N7vR-C0nf1g-v15!" << true;
    // One non-ASCII letter plus the 15 letters B to P makes 16 characters, so the length is right
    // and the character set alone causes the refusal.
    QTest::newRow("digest constant, 16 characters not all ASCII")
        << "digestConstant" << QStringLiteral("%1BCDEFGHIJKLMNOP").arg(QChar(0xC4))
        << "N7vR-C0nf1g-v15!" << true;
    QTest::newRow("separator") << "separator"
                               << "#"
                               << "#" << false;
    QTest::newRow("separator, two characters") << "separator"
                                               << "##"
                                               << ":" << true;
    QTest::newRow("separator, not ASCII") << "separator" << QString(QChar(0xE9)) << ":" << true;
    QTest::newRow("counter constant") << "counterConstant"
                                      << "0102"
                                      << "0102" << false;
    // The input parses to the bytes AB 0F, and the expected text is lower case because it is made
    // again from those bytes.
    QTest::newRow("counter constant, either case") << "counterConstant"
                                                   << "aB0f"
                                                   << "ab0f" << false;
    // QByteArray::fromHex() skips characters that are not hex, so it would quietly turn this into
    // the single byte 01. The row demands a refusal instead.
    QTest::newRow("counter constant, not hex") << "counterConstant"
                                               << "zz01"
                                               << "5aa5" << true;
    // Six digits make three bytes, while this constant has two.
    QTest::newRow("counter constant, too long") << "counterConstant"
                                                << "010203"
                                                << "5aa5" << true;
    // Skipping the space would leave 0102, a valid two-byte constant, so a check of the decoded
    // length alone would let this through.
    QTest::newRow("counter constant, with a space") << "counterConstant"
                                                    << "01 02"
                                                    << "5aa5" << true;
    // Digits of other scripts are digits to Unicode, but not hex digits of the file.
    QTest::newRow("counter constant, Arabic-Indic digits")
        << "counterConstant" << QStringLiteral("\u0660\u0661\u0660\u0662") << "5aa5" << true;
    QTest::newRow("counter constant, full-width letters")
        << "counterConstant" << QStringLiteral("\uFF21\uFF22\uFF23\uFF24") << "5aa5" << true;
    QTest::newRow("filler") << "counterFiller"
                            << "7f"
                            << "7f" << false;
    // A key that is present but empty counts as a bad value and is warned about, unlike an absent
    // key.
    QTest::newRow("filler, empty") << "counterFiller"
                                   << ""
                                   << "3c" << true;
    QTest::newRow("filler, Devanagari digits")
        << "counterFiller" << QStringLiteral("\u0967\u0968") << "3c" << true;
    QTest::newRow("change constant") << "changeCounterConstant"
                                     << "0011223344556677"
                                     << "0011223344556677" << false;
    // Eight digits make four bytes where the constant needs eight, and the short value is refused
    // rather than padded.
    QTest::newRow("change constant, short") << "changeCounterConstant"
                                            << "00112233"
                                            << "13579bdf2468ace0" << true;
    QTest::newRow("user") << "defaultUser"
                          << "root"
                          << "root" << false;
    // The upper limit is inclusive: 48 one-byte characters are accepted and the next row, with 49,
    // is not.
    QTest::newRow("user, 48 bytes fill the field")
        << "defaultUser" << QString(48, u'u') << QString(48, u'u') << false;
    QTest::newRow("user, 49 bytes") << "defaultUser" << QString(49, u'u') << "admin" << true;
    // The limit counts UTF-8 bytes, not characters: 25 times 2 is 50, which is over 48.
    QTest::newRow("user, 25 characters of two bytes")
        << "defaultUser" << QString(25, QChar(0xE9)) << "admin" << true;
    QTest::newRow("user, empty") << "defaultUser"
                                 << ""
                                 << "admin" << true;
    QTest::newRow("user, a control character") << "defaultUser"
                                               << "ad\tmin"
                                               << "admin" << true;
    // U+202E reverses the display order of the text after it, so the name on screen would differ
    // from the one stored.
    QTest::newRow("user, a bidi override")
        << "defaultUser" << QStringLiteral("adm\u202Ein") << "admin" << true;
    QTest::newRow("password") << "defaultPassword"
                              << "1234"
                              << "1234" << false;
}

void TestProtocolSettings::values()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, read);
    QFETCH(bool, warns);
    QSettings source(iniWith(key, value), QSettings::IniFormat);
    // Has to come before the settings are built. It also fails the row if the warning does not
    // arrive. The space after the key in the pattern makes the whole name match, not just the
    // start of a longer one.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("setting %1 ").arg(key)));
    const ProtocolSettings s(source);
    // Turns each accessor's result into text under its INI key, so one comparison serves all rows.
    // The filler is a single byte, wrapped in a one-byte array to get two hex digits.
    const QHash<QString, QString> got{
        {QStringLiteral("digestConstant"), QString::fromLatin1(s.digestConstant())},
        {QStringLiteral("separator"), s.separator()},
        {QStringLiteral("counterConstant"), QString::fromLatin1(s.counterConstant().toHex())},
        {QStringLiteral("counterFiller"),
         QString::fromLatin1(QByteArray(1, char(s.counterFiller())).toHex())},
        {QStringLiteral("changeCounterConstant"),
         QString::fromLatin1(s.changeCounterConstant().toHex())},
        {QStringLiteral("defaultUser"), s.defaultUserName()},
        {QStringLiteral("defaultPassword"), s.defaultPassword()},
    };
    // A key missing from the table would give an empty string, which no row expects, so a mistyped
    // key fails instead of passing.
    QCOMPARE(got.value(key), read);
}

void TestProtocolSettings::file_data()
{
    QTest::addColumn<QString>("kind"); // file, folder, pipe, missing
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("warning"); // empty: none

    const QByteArray root = "[protocol]\ndefaultUser=root\n";
    // Sized so that largest hits the limit exactly: root has 28 bytes, '#' and the newline add 2,
    // and with a limit of 65536 the padding is 65506.
    const QByteArray padding(ProtocolSettings::kMaxFileBytes - root.size() - 2, 'x');
    const QByteArray largest = root + '#' + padding + '\n';
    QTest::newRow("a settings file") << "file" << root << "root" << QString();
    QTest::newRow("exactly the largest size") << "file" << largest << "root" << QString();
    // The extra newline changes no setting, so the size alone turns root into the default admin.
    QTest::newRow("one byte larger")
        << "file" << (largest + '\n') << "admin" << QStringLiteral("larger than 65536 bytes");
    QTest::newRow("a folder") << "folder" << QByteArray() << "admin"
                              << QStringLiteral("not a regular file");
    // Read, a pipe would hold the start until someone wrote to it.
    QTest::newRow("a pipe") << "pipe" << QByteArray() << "admin"
                            << QStringLiteral("not a regular file");
    // A missing file is a normal case: defaults apply and no warning is given.
    QTest::newRow("no file") << "missing" << QByteArray() << "admin" << QString();
    // The byte 0xFF cannot occur in UTF-8. The hex escape ends there because the m after it is not
    // a hex digit.
    QTest::newRow("a user name that is not UTF-8")
        << "file" << QByteArray("[protocol]\ndefaultUser=ad\xffmin\n") << "admin"
        << QStringLiteral("setting defaultUser ");
}

void TestProtocolSettings::file()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, user);
    QFETCH(QString, warning);
    // Row names are unique, so each row gets a path of its own.
    const QString path =
        m_dir.filePath(QStringLiteral("%1.conf").arg(QString::fromLatin1(QTest::currentDataTag())));
    // The kind "missing" matches no branch, which leaves the path absent.
    if (kind == QLatin1String("file")) {
        // The file object goes out of scope with this block, which flushes and closes it before
        // fromFile() reads the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("pipe")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    // Escaped so that the text is matched literally, anywhere in the message.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    const ProtocolSettings s = ProtocolSettings::fromFile(path);
    QCOMPARE(s.defaultUserName(), user);
    // No row sets this key, so the default has to hold whether the file was accepted, refused or
    // absent.
    QCOMPARE(s.counterConstant().toHex(), QByteArray("5aa5"));
}

void TestProtocolSettings::neverWrites()
{
    const QString path = m_dir.filePath(QStringLiteral("untouched.ini"));
    {
        // The inner scope matters: QSettings writes pending changes when destroyed, so the check
        // for the file has to come after that.
        QSettings source(path, QSettings::IniFormat);
        const ProtocolSettings s(source);
        QCOMPARE(s.defaultUserName(), QStringLiteral("admin"));
    }
    QVERIFY(!QFileInfo::exists(path));
    // Repeats the check for loading by path, which must not create the file either.
    const ProtocolSettings fromNothing = ProtocolSettings::fromFile(path);
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(TestProtocolSettings)
#include "test_protocol_settings.moc"
