// Secrets leave no copy behind: wiping overwrites a buffer in place when its holder is the
// last one, and the processes keep passwords out of core files.
#include "platform/CoreDumps.h"
#include "platform/SecretWipe.h"

#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

using namespace scoutrel;

class TestSecrets : public QObject {
    Q_OBJECT
private slots:
    void overwrite_onlyTheLastHolder();
    void wipe_standardString_wholeAllocation();
    void disableCoreDumps_noCoreAndNotDumpable();
};

void TestSecrets::overwrite_onlyTheLastHolder()
{
    // The last holder: zeros in the very buffer that held the text.
    QString text = QStringLiteral("s3cret-password");
    text.detach();
    const QChar *buffer = text.constData();
    QVERIFY(overwrite(text));
    QCOMPARE(text.constData(), buffer);
    QVERIFY(std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() == 0; }));

    // A shared buffer is not touched: the other holder keeps its text, and wiping lets go.
    QString original = QStringLiteral("p4ssword");
    original.detach();
    QString copy = original;
    QVERIFY(!overwrite(copy));
    QVERIFY(!wipe(copy));
    QVERIFY(copy.isEmpty());
    QCOMPARE(original, QStringLiteral("p4ssword"));

    QByteArray bytes("key-text:001122334455");
    QByteArray sharedBytes = bytes;
    QVERIFY(!wipe(sharedBytes));
    QCOMPARE(bytes, QByteArray("key-text:001122334455"));
    const char *bytesBuffer = bytes.constData();
    QVERIFY(overwrite(bytes)); // now the last holder
    QCOMPARE(bytes.constData(), bytesBuffer);
    QCOMPARE(bytes, QByteArray(21, '\0'));

    // Text this holder only borrows is never written.
    static const char borrowed[] = "literal secret";
    QByteArray raw = QByteArray::fromRawData(borrowed, sizeof borrowed - 1);
    QVERIFY(!wipe(raw));
    QCOMPARE(QByteArray(borrowed), QByteArray("literal secret"));
}

void TestSecrets::wipe_standardString_wholeAllocation()
{
    std::string line(100, 'x');
    line.resize(10); // a shorter password later in the buffer's life leaves bytes past size()
    const char *start = line.data();
    const std::size_t capacity = line.capacity();
    wipe(line);
    QVERIFY(line.empty());
    QCOMPARE(line.data(), start); // still the same allocation, now all zeros
    QVERIFY(std::all_of(start, start + capacity, [](char c) { return c == '\0'; }));
}

void TestSecrets::disableCoreDumps_noCoreAndNotDumpable()
{
    QVERIFY(disableCoreDumps());
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_CORE, &limit), 0);
    QCOMPARE(limit.rlim_cur, rlim_t(0));
    QCOMPARE(limit.rlim_max, rlim_t(0));
    // The sanitizer build stays dumpable for its leak check (see CoreDumps.h).
    QCOMPARE(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), scoutrel::kSanitizerBuild ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestSecrets)
#include "test_secrets.moc"
