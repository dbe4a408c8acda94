/*
 * Runs both protocol clients against a simulator process that plays eight recorders, and compares
 * what the client reports with what the simulator logged. The recorders are described once as
 * JSON, and recorder() rebuilds the matching destination record from an index, so the two must
 * stay in step. The simulator keeps running for the whole test class and its log only grows; a
 * test therefore notes the length of its recorder's log first and reads just the lines added
 * since. Recorders also keep a changed account, so that test has one to itself.
 */
#include "ExchangeHelpers.h"
#include "RecordFixture.h"
#include "Simulator.h"
#include "config/TevoroConfig15.h"
#include "support/NetnsGuard.h"
#include "support/UtilMethod.h"

#include <QTest>

#include <memory>

using namespace scoutrel;
using namespace scoutrel::test;

namespace {

constexpr int kWindowMs = 300;

Timing scaledTiming()
{
    Timing t;
    t.receiveTimeoutMs = kWindowMs;
    t.sendTimeoutMs = kWindowMs;
    return t;
}

// Non-ASCII passwords; the last one makes a key text longer than the key's 32 bytes.
const QString kUmlautPassword = QStringLiteral("p%1ssw%2rd").arg(QChar(0xE4)).arg(QChar(0xF6));
// Unlike the other password this one is plain ASCII; its length of 30 characters is the point.
const QString kLongPassword = QStringLiteral("a-rather-long-password-of-30-b");

QByteArray recordersJson()
{
    // The Nth entry has a MAC ending in N and the address 10.77.0.(50 + N), the rule recorder()
    // computes by. The two-argument arg() fills both passwords in one pass, so a percent sign in
    // the first would not be taken for a placeholder.
    const QString json = QStringLiteral(R"({"recorders": [
  {"name": "One", "model": "XRV-2000", "mac": "00:11:22:33:44:01", "ip": "10.77.0.51",
   "version": "1", "user": "admin", "password": "1234"},
  {"name": "OneFive", "model": "XRV-4000", "mac": "00:11:22:33:44:02", "ip": "10.77.0.52",
   "version": "1.5", "user": "admin", "password": "%1"},
  {"name": "LongKey", "model": "XRV-4000", "mac": "00:11:22:33:44:03", "ip": "10.77.0.53",
   "version": "1.5", "user": "admin", "password": "%2"},
  {"name": "Silent", "model": "XRV-2000", "mac": "00:11:22:33:44:04", "ip": "10.77.0.54",
   "version": "1", "fault": "silent"},
  {"name": "Twice", "model": "XRV-2000", "mac": "00:11:22:33:44:05", "ip": "10.77.0.55",
   "version": "1", "password": "1234", "fault": "twice"},
  {"name": "Stray", "model": "XRV-4000", "mac": "00:11:22:33:44:06", "ip": "10.77.0.56",
   "version": "1.5", "password": "1234", "fault": "stray-first"},
  {"name": "Account", "model": "XRV-2000", "mac": "00:11:22:33:44:07", "ip": "10.77.0.57",
   "version": "1", "password": "1234"},
  {"name": "Account15", "model": "XRV-4000", "mac": "00:11:22:33:44:08", "ip": "10.77.0.58",
   "version": "1.5", "password": "1234"}
]})")
                             .arg(kUmlautPassword, kLongPassword);
    return json.toUtf8();
}

TKelvaroReply recorder(int index, bool v15)
{
    const quint8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, quint8(index)};
    const quint8 ip[4] = {10, 77, 0, quint8(50 + index)};
    TKelvaroReply record = destinationRecord(mac, ip);
    // Marks the record with the protocol version: 3 for version 1.5 and 1 for version 1.
    record.head[18] = v15 ? 3 : 1;
    return record;
}

std::unique_ptr<TevoroConfig> client(TevoroConfigDelegate *delegate, bool v15)
{
    // Only the concrete class differs; the tests then work through the base pointer, so one body
    // covers both versions.
    if (v15)
        return std::make_unique<TevoroConfig15>(delegate, scaledTiming());
    return std::make_unique<TevoroConfig>(delegate, scaledTiming());
}

QString macOf(const TKelvaroReply &record)
{
    return UtilMethod::macToString(record.mac);
}

} // namespace

// Exchanges with the simulated recorders, both protocol versions, inside the namespace.
class TestExchangeSim : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void verify_data();
    void verify();
    void setBaseNetwork_data();
    void setBaseNetwork();
    void combined_acceptedChangesTheAccount();
    void combined_refusedThenPlainCheck_sendsNoChange_data();
    void combined_refusedThenPlainCheck_sendsNoChange();

private:
    Simulator m_sim;
    QList<QJsonObject> logFor(const TKelvaroReply &record) const
    {
        QList<QJsonObject> lines;
        // The log holds requests to all recorders, and the MAC in "to" picks out those for one.
        // The text from macOf() has to match the simulator's spelling exactly, or the list comes
        // back empty.
        for (const QJsonObject &o : m_sim.log()) {
            if (o.value(QLatin1String("to")).toString() == macOf(record))
                lines.append(o);
        }
        return lines;
    }
};

void TestExchangeSim::initTestCase()
{
    requirePrivateNetworkNamespace();
    // The delay of 60000 ms keeps accepted settings from taking hold while the tests run. Recorder
    // 1 is sent a new address by setBaseNetwork() and is addressed at its old one again later.
    QVERIFY(m_sim.start(recordersJson(),
                        {QStringLiteral("--apply-delay-ms"), QStringLiteral("60000")}));
}

void TestExchangeSim::cleanupTestCase()
{
    m_sim.stop();
}

void TestExchangeSim::verify_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("v15");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("retCode");
    QTest::addColumn<int>("replies"); // datagrams the recorder sent back
    QTest::newRow("v1 accepted") << 1 << false << QStringLiteral("1234") << 0 << 1;
    QTest::newRow("v1 refused") << 1 << false << QStringLiteral("12345") << 2 << 1;
    // A null password stands for the default credentials here, and this recorder has another
    // password.
    QTest::newRow("v1 default credentials refused") << 1 << false << QString() << 2 << 1;
    QTest::newRow("v1.5 non-ASCII accepted") << 2 << true << kUmlautPassword << 0 << 1;
    QTest::newRow("v1.5 refused") << 2 << true << QStringLiteral("password") << 2 << 1;
    QTest::newRow("v1.5 key text past 32 bytes") << 3 << true << kLongPassword << 0 << 1;
    // The simulator is strict: the version 1 form gets no answer from a version 1.5 recorder.
    QTest::newRow("v1 form to a v1.5 recorder") << 2 << false << kUmlautPassword << -1 << 0;
    QTest::newRow("no answer") << 4 << false << QString() << -1 << 0;
    // The same answer twice is no contradiction, so the request still counts as accepted while the
    // log shows two datagrams sent.
    QTest::newRow("two answers") << 5 << false << QStringLiteral("1234") << 0 << 2;
    // One of the two datagrams is a stray, which the client has to pass over before it takes the
    // real answer.
    QTest::newRow("stray first") << 6 << true << QStringLiteral("1234") << 0 << 2;
}

void TestExchangeSim::verify()
{
    QFETCH(int, index);
    QFETCH(bool, v15);
    QFETCH(QString, password);
    QFETCH(int, retCode);
    QFETCH(int, replies);
    const TKelvaroReply dest = recorder(index, v15);
    const int before = logFor(dest).size();

    // Declared before the client so that it is destroyed after it; the client keeps reporting to
    // this object for as long as it lives.
    OutcomeRecorder delegate;
    auto config = client(&delegate, v15);
    config->open(&dest);
    config->verifyUser(QStringLiteral("admin"), password);
    QTRY_COMPARE_WITH_TIMEOUT(delegate.outcomes.size(), 1, 5000);
    QCOMPARE(delegate.outcomes.at(0).opCode, 163);
    QCOMPARE(delegate.outcomes.at(0).retCode, retCode);
    QCOMPARE(delegate.outcomes.at(0).error.code, 5);

    // Skips the lines earlier rows left for the same recorder, since recorder 1 alone serves three
    // of them.
    const QList<QJsonObject> log = logFor(dest).mid(before);
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.at(0).value(QLatin1String("op")).toInt(), 163);
    QCOMPARE(log.at(0).value(QLatin1String("form")).toString(),
             v15 ? QStringLiteral("1.5") : QStringLiteral("1"));
    // The body is 128 bytes in both versions; the difference of 8 comes from the headers, 30 bytes
    // against 22.
    QCOMPARE(log.at(0).value(QLatin1String("size")).toInt(), v15 ? 158 : 150);
    if (retCode == 0) // a wrong key leaves the 1.5 user name field unreadable
        QCOMPARE(log.at(0).value(QLatin1String("user")).toString(), QStringLiteral("admin"));
    QCOMPARE(log.at(0).value(QLatin1String("replies")).toInt(), replies);
}

void TestExchangeSim::setBaseNetwork_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("v15");
    QTest::addColumn<QString>("password");
    QTest::newRow("v1") << 1 << false << QStringLiteral("1234");
    QTest::newRow("v1.5") << 2 << true << kUmlautPassword;
}

void TestExchangeSim::setBaseNetwork()
{
    QFETCH(int, index);
    QFETCH(bool, v15);
    QFETCH(QString, password);
    const TKelvaroReply dest = recorder(index, v15);
    const TKelvaroReply settings = newSettingsRecord();
    const int before = logFor(dest).size();

    OutcomeRecorder delegate;
    auto config = client(&delegate, v15);
    config->open(&dest);
    config->setBaseNetworkWithUser(QStringLiteral("admin"), password, &settings);
    QTRY_COMPARE_WITH_TIMEOUT(delegate.outcomes.size(), 1, 5000);
    QCOMPARE(delegate.outcomes.at(0).opCode, 162);
    QCOMPARE(delegate.outcomes.at(0).retCode, 0);

    const QList<QJsonObject> log = logFor(dest).mid(before);
    QCOMPARE(log.size(), 1);
    // Again a body of one length, 217 bytes, behind a header of 30 or 22 bytes.
    QCOMPARE(log.at(0).value(QLatin1String("size")).toInt(), v15 ? 247 : 239);
    const QJsonObject s = log.at(0).value(QLatin1String("settings")).toObject();
    // These values are the simulator's reading of the request, so they show that each field of
    // newSettingsRecord() sits where a recorder looks for it.
    QCOMPARE(s.value(QLatin1String("ip")).toString(), QStringLiteral("10.77.0.60"));
    QCOMPARE(s.value(QLatin1String("netmask")).toString(), QStringLiteral("255.255.255.0"));
    QCOMPARE(s.value(QLatin1String("gateway")).toString(), QStringLiteral("10.77.0.1"));
    QCOMPARE(s.value(QLatin1String("dhcp")).toInt(), 1);
    QCOMPARE(s.value(QLatin1String("name")).toString(), QStringLiteral("Lobby"));
    QCOMPARE(s.value(QLatin1String("httpPort")).toInt(), 8080);
    // The raw block covers the bytes the named fields above leave out.
    QCOMPARE(s.value(QLatin1String("block")).toString(),
             QString::fromLatin1(expectedSettingsBlock().toHex()));
}

void TestExchangeSim::combined_acceptedChangesTheAccount()
{
    // Recorder 7 is used nowhere else: after this test it no longer accepts admin with 1234, which
    // would break any other test relying on that account.
    const TKelvaroReply dest = recorder(7, false);
    OutcomeRecorder delegate;
    TevoroConfig config(&delegate, scaledTiming());
    config.open(&dest);
    config.verifyUser(QStringLiteral("admin"), QStringLiteral("1234"), QStringLiteral("boss"),
                      QStringLiteral("5678"));
    QTRY_COMPARE_WITH_TIMEOUT(delegate.outcomes.size(), 1, 5000);
    QCOMPARE(delegate.outcomes.at(0).opCode, 164);
    QCOMPARE(delegate.outcomes.at(0).retCode, 0);

    // The recorder now knows the new account only.
    config.open(&dest);
    config.verifyUser(QStringLiteral("boss"), QStringLiteral("5678"));
    QTRY_COMPARE_WITH_TIMEOUT(delegate.outcomes.size(), 2, 5000);
    QCOMPARE(delegate.outcomes.at(1).retCode, 0);
    // Waits out two windows so that a duplicate report from either exchange would show up in the
    // count.
    QTest::qWait(2 * kWindowMs);
    QCOMPARE(delegate.outcomes.size(), 2);
}

void TestExchangeSim::combined_refusedThenPlainCheck_sendsNoChange_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("v15");
    QTest::newRow("v1") << 1 << false;
    // Recorder 8 speaks version 1.5 and accepts the password 1234, which the second check in the
    // test needs; recorder 2 has a different one.
    QTest::newRow("v1.5") << 8 << true;
}

void TestExchangeSim::combined_refusedThenPlainCheck_sendsNoChange()
{
    QFETCH(int, index);
    QFETCH(bool, v15);
    const TKelvaroReply dest = recorder(index, v15);
    const int before = logFor(dest).size();
    OutcomeRecorder delegate;
    auto config = client(&delegate, v15);

    config->open(&dest);
    config->verifyUser(QStringLiteral("admin"), QStringLiteral("wrong"), QStringLiteral("evil"),
                       QStringLiteral("x"));
    QTRY_COMPARE_WITH_TIMEOUT(delegate.outcomes.size(), 1, 5000);
    QCOMPARE(delegate.outcomes.at(0).opCode, 163);
    QCOMPARE(delegate.outcomes.at(0).retCode, 2);

    // The client is reused on purpose. This accepted check is where a change kept from the refused
    // operation would be sent to the recorder.
    config->open(&dest);
    config->verifyUser(QStringLiteral("admin"), QStringLiteral("1234"));
    QTRY_COMPARE_WITH_TIMEOUT(delegate.outcomes.size(), 2, 5000);
    QCOMPARE(delegate.outcomes.at(1).opCode, 163);
    QCOMPARE(delegate.outcomes.at(1).retCode, 0);
    QTest::qWait(2 * kWindowMs);
    QCOMPARE(delegate.outcomes.size(), 2);

    const QList<QJsonObject> log = logFor(dest).mid(before);
    // The recorder's own log settles it: two requests arrived and both were checks, so the account
    // "evil" was never asked for.
    QCOMPARE(log.size(), 2);
    for (const QJsonObject &o : log)
        QCOMPARE(o.value(QLatin1String("op")).toInt(), 163);
}

QTEST_GUILESS_MAIN(TestExchangeSim)
#include "test_exchange_sim.moc"
