/*
 * Checks the defaults of ProtocolSettings, single values read from an INI source, and that reading
 * creates no file. Each data row writes one key to a new temporary file, loads it through
 * QSettings and compares the matching accessor with the expected text. A refused value is
 * recognised by the default coming back, and rows say nothing about warnings. It has its own main
 * function, so it is built as a separate test program.
 */
#include "config/ProtocolSettings.h"

#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using scoutrel::ProtocolSettings;

class TestProtocolSettings : public QObject {
    Q_OBJECT
private slots:
    void defaults_areTheRecordersValues();
    void values_data();
    void values();
    void neverWrites();

private:
    // Lives as long as the test object, so files of earlier rows remain until the end of the run.
    QTemporaryDir m_dir;
    QString iniWith(const QString &key, const QString &value);
};

// Writes at most one value under the protocol group and returns the file's path. An empty key
// writes no value.
QString TestProtocolSettings::iniWith(const QString &key, const QString &value)
{
    // Static, so the count runs on across rows and each call gets an unused file name.
    static int n = 0;
    const QString path = m_dir.filePath(QStringLiteral("s%1.ini").arg(++n));
    QSettings writer(path, QSettings::IniFormat);
    if (!key.isEmpty())
        writer.setValue(QStringLiteral("protocol/") + key, value);
    // The caller opens the path with a second QSettings object, so the value has to be on disk by
    // now.
    writer.sync();
    return path;
}

void TestProtocolSettings::defaults_areTheRecordersValues()
{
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

// Accepted values come back unchanged in the third column, while refused ones show the default.
void TestProtocolSettings::values_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("read"); // what the accessor gives, as text
    QTest::newRow("digest constant") << "digestConstant"
                                     << "ABCDEFGHIJKLMNOP"
                                     << "ABCDEFGHIJKLMNOP";
    // Five characters where sixteen are needed: the default replaces the whole value, with no
    // padding.
    QTest::newRow("digest constant, wrong length") << "digestConstant"
                                                   << "short"
                                                   << "N7vR-C0nf1g-v15!";
    QTest::newRow("separator") << "separator"
                               << "#"
                               << "#";
    QTest::newRow("separator, two characters") << "separator"
                                               << "##"
                                               << ":";
    QTest::newRow("counter constant") << "counterConstant"
                                      << "0102"
                                      << "0102";
    // Four characters is the right length, so the refusal rests on the two that are not hex
    // digits.
    QTest::newRow("counter constant, not hex") << "counterConstant"
                                               << "zz01"
                                               << "5aa5";
    QTest::newRow("counter constant, too long") << "counterConstant"
                                                << "010203"
                                                << "5aa5";
    QTest::newRow("filler") << "counterFiller"
                            << "7f"
                            << "7f";
    // An empty value must not be read as a zero byte, so the default 3c is expected.
    QTest::newRow("filler, empty") << "counterFiller"
                                   << ""
                                   << "3c";
    QTest::newRow("change constant") << "changeCounterConstant"
                                     << "0011223344556677"
                                     << "0011223344556677";
    // Half the needed length, four bytes of eight, gives the full default and not a mix of both.
    QTest::newRow("change constant, short") << "changeCounterConstant"
                                            << "00112233"
                                            << "13579bdf2468ace0";
    QTest::newRow("user") << "defaultUser"
                          << "root"
                          << "root";
    QTest::newRow("password") << "defaultPassword"
                              << "1234"
                              << "1234";
}

void TestProtocolSettings::values()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, read);
    QSettings source(iniWith(key, value), QSettings::IniFormat);
    const ProtocolSettings s(source);
    // Byte values become hex text so that they compare as strings with the table. The keys here
    // must match the INI names used in the rows.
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
    // Compares just the accessor for the row's key. An unknown key would yield an empty string and
    // fail, as no row expects one.
    QCOMPARE(got.value(key), read);
}

void TestProtocolSettings::neverWrites()
{
    const QString path = m_dir.filePath(QStringLiteral("untouched.ini"));
    {
        // Destroyed at the end of the inner block, when QSettings would write any pending change,
        // so the check after it also covers a late write.
        QSettings source(path, QSettings::IniFormat);
        const ProtocolSettings s(source);
        QCOMPARE(s.defaultUserName(), QStringLiteral("admin"));
    }
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(TestProtocolSettings)
#include "tst_protocolsettings.moc"
