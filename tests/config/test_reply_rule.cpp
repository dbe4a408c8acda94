/*
 * Tests the decision whether a datagram is the awaited answer, and how the rule behind that
 * decision is built. The first pair of functions holds one rule fixed and varies the datagram and
 * its sender, expecting a verdict for each. The second pair builds a rule from a record and an
 * optional origin, and checks which address replies must come from. Frames and records come from
 * the shared helpers, and no network is used.
 */
#include "ExchangeHelpers.h"
#include "RecordFixture.h"
#include "config/ReplyRule.h"

#include <QTest>

using namespace scoutrel;
using namespace scoutrel::test;

// Lets the verdict be a column type in the data table. It stands at global scope, hence the
// qualified name.
Q_DECLARE_METATYPE(scoutrel::ReplyVerdict)

// Which datagrams count as the addressed recorder's answer, with no socket involved.
class TestReplyRule : public QObject {
    Q_OBJECT
private slots:
    void judge_data();
    void judge();
    void rule_addressFromOriginElseRecord_data();
    void rule_addressFromOriginElseRecord();
};

// Rows are judged against the rule in judge(): operation 163, MAC 00:11:22:33:44:55, sender
// 10.77.0.50. Each rejected row departs from it in one respect, so its verdict names the check
// that failed.
void TestReplyRule::judge_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("from");
    QTest::addColumn<ReplyVerdict>("verdict");

    const QString recorder = QStringLiteral("10.77.0.50");
    // The second argument is 2 here and 0 in the next row, yet both are taken, so the verdict does
    // not depend on it.
    QTest::newRow("the recorder's answer") << replyFrame(163, 2) << recorder << ReplyVerdict::Taken;
    QTest::newRow("bytes past the header")
        << replyFrame(163, 0, 40) << recorder << ReplyVerdict::Taken;
    QTest::newRow("another operation")
        << replyFrame(162, 0) << recorder << ReplyVerdict::NotAnAnswer;
    QTest::newRow("too short for the result code")
        << replyFrame(163, 0, 17) << recorder << ReplyVerdict::NotAnAnswer;
    QTest::newRow("empty") << QByteArray() << recorder << ReplyVerdict::NotAnAnswer;
    // Differences in the last byte (56 for 55) and, in the next row, the first (01 for 00) show
    // that both ends of the MAC are compared.
    QTest::newRow("last MAC byte differs")
        << replyFrame(163, 0, 22, QByteArray::fromHex("001122334456")) << recorder
        << ReplyVerdict::OtherRecorder;
    QTest::newRow("first MAC byte differs")
        << replyFrame(163, 0, 22, QByteArray::fromHex("011122334455")) << recorder
        << ReplyVerdict::OtherRecorder;
    QTest::newRow("from a neighbour")
        << replyFrame(163, 0) << QStringLiteral("10.77.0.51") << ReplyVerdict::OtherSender;
    // A dual-stack socket can report an IPv4 sender in this form, and a plain QHostAddress
    // comparison treats the two forms as different.
    QTest::newRow("the recorder's address mapped into IPv6")
        << replyFrame(163, 0) << QStringLiteral("::ffff:10.77.0.50") << ReplyVerdict::Taken;
    QTest::newRow("an IPv6 sender")
        << replyFrame(163, 0) << QStringLiteral("fe80::1") << ReplyVerdict::OtherSender;
}

void TestReplyRule::judge()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, from);
    QFETCH(ReplyVerdict, verdict);
    const ReplyRule rule{
        163, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, QHostAddress(QStringLiteral("10.77.0.50"))};
    // The sender is passed beside the datagram, because it comes from the socket and not from the
    // frame.
    QCOMPARE(judgeReply(rule, datagram, QHostAddress(from)), verdict);
}

void TestReplyRule::rule_addressFromOriginElseRecord_data()
{
    QTest::addColumn<bool>("haveOrigin");
    QTest::addColumn<QString>("originFrom");
    QTest::addColumn<QString>("expected");

    // The record says 192.168.0.100 (destinationRecord).
    QTest::newRow("where the search heard it")
        << true << QStringLiteral("10.77.0.50") << QStringLiteral("10.77.0.50");
    QTest::newRow("no origin: the record's address")
        << false << QString() << QStringLiteral("192.168.0.100");
    QTest::newRow("origin without a sender")
        << true << QString() << QStringLiteral("192.168.0.100");
    QTest::newRow("origin with the any address")
        << true << QStringLiteral("0.0.0.0") << QStringLiteral("192.168.0.100");
}

void TestReplyRule::rule_addressFromOriginElseRecord()
{
    QFETCH(bool, haveOrigin);
    QFETCH(QString, originFrom);
    QFETCH(QString, expected);
    std::optional<ReplyOrigin> origin;
    if (haveOrigin)
        origin = ReplyOrigin{QStringLiteral("t0"), QHostAddress(QStringLiteral("10.77.0.1")),
                             originFrom.isEmpty() ? QHostAddress() : QHostAddress(originFrom)};
    const ReplyRule rule = replyRuleFor(destinationRecord(), 162, origin);
    QCOMPARE(rule.from, QHostAddress(expected));
    QCOMPARE(rule.opCode, quint16(162));
    // The length is given because a MAC may contain zero bytes, which would end a plain C string
    // early.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(rule.mac.data()), 6), kDestMac);
}

QTEST_GUILESS_MAIN(TestReplyRule)
#include "test_reply_rule.moc"
