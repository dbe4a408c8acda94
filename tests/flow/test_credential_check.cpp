/*
 * Runs CredentialCheck against two scripted clients and checks that it ends once, with the
 * expected result, number of attempts and client. Each row lists the outcomes the clients give in
 * turn. The script also records the calls made, so repeats show up there as well as in the count
 * the check reports. The end arrives through a callback while the test serves events.
 */
#include "flow/ApplyFakes.h"
#include "flow/CredentialCheck.h"

#include <QTest>

#include <cstring>

using namespace scoutrel;
using namespace scoutrel::test;

Q_DECLARE_METATYPE(scoutrel::CredentialCheck::Result)

namespace {

using Outcomes = QList<QPair<int, int>>; // result code, error code

} // namespace

class TestCredentialCheck : public QObject {
    Q_OBJECT

private slots:
    void check_endsOnceWithTheRetryRule_data();
    void check_endsOnceWithTheRetryRule();
};

void TestCredentialCheck::check_endsOnceWithTheRetryRule_data()
{
    QTest::addColumn<int>("versionByte");
    QTest::addColumn<Outcomes>("outcomes");
    QTest::addColumn<CredentialCheck::Result>("result");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("client");
    QTest::addColumn<int>("unexpected"); // the result code reported as unexpected; -1 none

    using R = CredentialCheck::Result;
    // Pairs of result code and error code: with error 5, a result of -1 is repeated, 0 accepts and
    // 2 refuses.
    const QPair<int, int> silentOne{-1, 5}, ok{0, 5}, no{2, 5};
    QTest::newRow("accepted, v1") << 1 << Outcomes{ok} << R::Accepted << 1 << 1 << -1;
    QTest::newRow("accepted, v1.5") << 3 << Outcomes{ok} << R::Accepted << 1 << 15 << -1;
    QTest::newRow("refused at once, no repeat") << 3 << Outcomes{no} << R::Refused << 1 << 15 << -1;
    // Five copies and then ok, so the answer comes on the last attempt allowed. The parentheses
    // keep the appended ok inside the list instead of making it the next column.
    QTest::newRow("five silent, sixth answers")
        << 1 << (Outcomes(5, silentOne) << ok) << R::Accepted << 6 << 1 << -1;
    // Eight outcomes for six attempts: a seventh would still find one and show in the count.
    QTest::newRow("silent throughout: six attempts")
        << 1 << Outcomes(8, silentOne) << R::NoAnswer << 6 << 1 << -1;
    QTest::newRow("other result throughout")
        << 1 << Outcomes(8, QPair<int, int>{1, 5}) << R::NoAnswer << 6 << 1 << 1;
    QTest::newRow("refused after two silent")
        << 1 << Outcomes{silentOne, silentOne, no} << R::Refused << 3 << 1 << -1;
    // The ok behind the failure would turn the result into Accepted if the check tried again.
    QTest::newRow("send time-out: no repeat")
        << 1 << Outcomes{{-1, 4}, ok} << R::NetworkError << 1 << 1 << -1;
    QTest::newRow("other result, then silence: the code is still told")
        << 1 << (Outcomes{{7, 5}} << Outcomes(7, silentOne)) << R::NoAnswer << 6 << 1 << 7;
    // Answers that disagree (the client's own failure, in its error domain) are not repeated.
    QTest::newRow("answers that disagree: no repeat")
        << 3 << Outcomes{{-1, kConfigConflictingReplies}, ok} << R::ConflictingAnswers << 1 << 15
        << -1;
}

void TestCredentialCheck::check_endsOnceWithTheRetryRule()
{
    QFETCH(int, versionByte);
    QFETCH(Outcomes, outcomes);
    QFETCH(CredentialCheck::Result, result);
    QFETCH(int, attempts);
    QFETCH(int, client);
    QFETCH(int, unexpected);

    ClientScript script;
    for (const auto &o : outcomes) {
        script.outcomes.push_back(
            o.second == kConfigConflictingReplies ? conflicting() : Outcome{o.first, o.second, 1});
    }
    // Both clients share one script, so one list of calls tells by its client number which of them
    // was used.
    ScriptedClient v1(1, script), v15(15, script);
    QList<QPair<CredentialCheck::Result, int>> ends;
    CredentialCheck check(v1, v15,
                          [&](CredentialCheck::Result r, int n) { ends << qMakePair(r, n); });
    // Set only now because the check needs the clients first, and they need the script.
    script.delegate = &check;

    TKelvaroReply record;
    std::memset(&record, 0, sizeof record);
    record.head[18] = static_cast<quint8>(versionByte);
    check.start(record, {QStringLiteral("admin"), QStringLiteral("pw")});
    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 2000);
    QTest::qWait(30); // nothing further arrives

    // Compared again because the wait ends at the first callback; a second one within the 30 ms
    // would make this 2.
    QCOMPARE(ends.size(), 1);
    QCOMPARE(ends[0].first, result);
    QCOMPARE(ends[0].second, attempts);
    QCOMPARE(int(script.calls.size()), attempts);
    for (const ClientCall &call : script.calls) {
        QCOMPARE(call.client, client);
        QCOMPARE(call.opCode, int(opVerifyUser));
        QCOMPARE(call.password, QStringLiteral("pw"));
    }
    QVERIFY(!check.isRunning());
    QCOMPARE(check.unexpectedResult().value_or(-1), unexpected);
}

QTEST_GUILESS_MAIN(TestCredentialCheck)
#include "test_credential_check.moc"
