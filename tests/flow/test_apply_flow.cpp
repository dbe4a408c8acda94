/*
 * Drives ApplyFlow through whole applies with scripted clients and a front that records events, so
 * no socket or window is needed. An apply first checks the default credentials, asks for a
 * password if they are refused, then sends the settings and counts down to a new search. Each test
 * queues the outcomes of the exchanges in order, calls btApply, runs the event loop until an
 * expected event appears, and then compares calls, events and countdown texts. Timings are shrunk
 * to milliseconds, so the tests depend on real timers and on waiting long enough for unwanted
 * events to show.
 */
#include "flow/ApplyFakes.h"
#include "flow/ApplyFlow.h"
#include "flow/NewSettings.h"
#include "support/HMLocalization.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

#include <cstring>
#include <memory>

using namespace scoutrel;
using namespace scoutrel::test;

Q_DECLARE_METATYPE(scoutrel::test::Block)

namespace {

// Ten ticks of 10 ms make a countdown of about 100 ms, the base for the waits and delays below.
constexpr int kTicks = 10;
constexpr int kTickMs = 10;

// The last stretch is 3 ticks whatever the total. With ten ticks the texts run from 9 to 3, the
// countdown holds there until the settings are sent, and 2, 1 and 0 follow.
Timing fastTiming(int ticks = kTicks, int tickMs = kTickMs)
{
    Timing timing;
    timing.receiveTimeoutMs = 50;
    timing.sendTimeoutMs = 50;
    timing.countdownTicks = ticks;
    timing.countdownTickMs = tickMs;
    timing.countdownLastStretchTicks = 3;
    return timing;
}

// A recorder whose uninterpreted fields all hold distinct bytes, so a settings record that
// loses or invents one shows.
TKelvaroReply recorder(quint8 versionByte, quint8 dhcp)
{
    TKelvaroReply r;
    auto *bytes = reinterpret_cast<quint8 *>(&r);
    // The multiplier 7 is odd, so values repeat only after 256 bytes: byte 0 gets 3, byte 1 gets
    // 10, byte 36 gets 255 and byte 37 wraps to 6. The fields set below overwrite the pattern;
    // netmask and gateway keep it.
    for (size_t i = 0; i < sizeof r; ++i)
        bytes[i] = static_cast<quint8>(i * 7 + 3);
    r.head[18] = versionByte;
    const quint8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(r.mac, mac, 6);
    const quint8 ip[4] = {10, 77, 0, 50};
    std::memcpy(r.ip, ip, 4);
    r.dhcp = dhcp;
    r.infoByte2 = 9;
    return r;
}

// Builds what the panel would hand over. In these tests dhcpIndex 0 chooses DHCP and 1 a fixed
// address, and the default texts form an address that passes the flow's checks.
LanFields fields(int dhcpIndex, const QString &ip = QStringLiteral("10.77.0.60"),
                 const QString &mask = QStringLiteral("255.255.255.0"),
                 const QString &gateway = QStringLiteral("10.77.0.1"))
{
    LanFields f;
    f.dhcpIndex = dhcpIndex;
    const QString rows[3] = {ip, mask, gateway};
    for (int row = 0; row < 3; ++row) {
        const std::array<QString, 4> texts = dottedQuadTexts(rows[row]);
        // The twelve texts lie in one flat array, four to a row: address at 0 to 3, mask at 4 to
        // 7, gateway at 8 to 11. The third part of the gateway is therefore 2 * 4 + 2 = 10.
        for (int i = 0; i < 4; ++i)
            f.texts[static_cast<size_t>(row * 4 + i)] = texts[static_cast<size_t>(i)];
    }
    return f;
}

SocketError socketError(int code)
{
    SocketError error;
    error.code = code;
    return error;
}

// The flow with both fake clients and the recording front, wired as the window wires them.
struct Rig {
    // The default credentials are "admin" with an empty password, which is what the first check of
    // each apply is expected to send.
    explicit Rig(Timing timing = fastTiming())
        : flow(front, v1, v15, timing, Credentials{QStringLiteral("admin"), QString()})
    {
        // The flow needs the clients and the front to be built, and they need the flow to report
        // back to, so the way back is tied here once all of them exist. These pointers aim into
        // the Rig itself, so it must stay where it was built.
        script.delegate = &flow;
        front.flow = &flow;
    }

    // The order of these members matters: the clients take the script, and the flow takes the
    // clients and the front. Being last, the flow is built after all it refers to and destroyed
    // before it.
    ClientScript script;
    ScriptedClient v1{1, script};
    ScriptedClient v15{15, script};
    RecordingFront front;
    ApplyFlow flow;
};

// Polls the condition while letting timers and scripted outcomes run. It gives up after ms
// milliseconds, but asks once more at the end, so a condition met during the last wait still
// counts.
bool waitFor(const std::function<bool()> &done, int ms = 3000)
{
    QElapsedTimer timer;
    timer.start();
    // qWait runs the event loop; a plain sleep would stop the countdown and the clients' answers
    // from ever arriving.
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(2);
    return done();
}

// Long enough for a countdown of the fast timing to have ended, had it kept running.
void waitPastCountdown()
{
    // 10 * 10 * 3 = 300 ms, three times the fast countdown. Tests use it before asserting that
    // something did not happen, since right after the awaited event a stray retry or tick could
    // still be pending.
    QTest::qWait(kTicks * kTickMs * 3);
}

} // namespace

// Each slot ending in _data supplies the rows for the slot of the same name, which runs once per
// row. The tests build a new Rig each time, so calls, events and countdown texts start empty.
class TestApplyFlow : public QObject {
    Q_OBJECT

private slots:
    void btApply_guards_sendNothing_data();
    void btApply_guards_sendNothing();
    void defaultCredentials_accepted_sendsSettingsWithClientOfVersion_data();
    void defaultCredentials_accepted_sendsSettingsWithClientOfVersion();
    void defaultRefused_dialogAnswer_checksAdminThenSendsTypedUser();
    void typedPasswordRefused_asksAgainAndRestartsCountdown();
    void check_retriesFiveTimesThenNetworkError_data();
    void check_retriesFiveTimesThenNetworkError();
    void exchangeFailure_endsApplyAtOnce_data();
    void exchangeFailure_endsApplyAtOnce();
    void settingsRequest_notAccepted_stopsCountdownAndReports_data();
    void settingsRequest_notAccepted_stopsCountdownAndReports();
    void settingsRequest_unanswered_waitsAndSearchesAgain();
    void cancel_abandonsApply_data();
    void cancel_abandonsApply();
    void countdown_textsFromTable_data();
    void countdown_textsFromTable();
    void modalRun_doesNotAdvanceCountdown_data();
    void modalRun_doesNotAdvanceCountdown();
    void lateOutcome_whenIdle_isIgnored_data();
    void lateOutcome_whenIdle_isIgnored();
    void slowCheck_holdsCountdownUntilTheSettingsAreSent_data();
    void slowCheck_holdsCountdownUntilTheSettingsAreSent();
    void unansweredQuestion_endsSayingNothingWasSent();
};

void TestApplyFlow::btApply_guards_sendNothing_data()
{
    QTest::addColumn<bool>("selected");
    QTest::addColumn<int>("recorderDhcp");
    QTest::addColumn<int>("dhcpIndex");
    QTest::addColumn<bool>("didRefresh");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("errorKey");

    const QString ok = QStringLiteral("10.0.0.1"), mask = QStringLiteral("255.255.255.0");
    using S = ApplyFlow::ApplyStart;
    // Each row breaks one condition and otherwise holds values that would pass, so the result
    // shows which guard answered. The exception is the netmask row, which has two bad fields on
    // purpose.
    QTest::newRow("no selection") << false << 0 << 1 << true << ok << mask << ok
                                  << int(S::NoSelection) << QString();
    QTest::newRow("DHCP for a DHCP recorder")
        << true << 1 << 0 << true << ok << mask << ok << int(S::AlreadyDhcp) << QString();
    QTest::newRow("before any search found one")
        << true << 0 << 1 << false << ok << mask << ok << int(S::NotRefreshed) << QString();
    QTest::newRow("bad address") << true << 0 << 1 << true << QStringLiteral("10.0.0.255") << mask
                                 << ok << int(S::InvalidAddress)
                                 << QStringLiteral("Invalid IP Address");
    // Both the netmask (256 is above 255) and the gateway are bad, yet just the netmask is
    // reported: the check stops at the first bad field in the order address, mask, gateway.
    QTest::newRow("bad netmask, address checked first")
        << true << 0 << 1 << true << ok << QStringLiteral("255.256.0.0") << QStringLiteral("x")
        << int(S::InvalidAddress) << QStringLiteral("SetupNet Invalid Netmask");
    // The doubled dot leaves the third gateway text empty. The recorder here uses DHCP and gets a
    // fixed address, so the address checks apply to that change too.
    QTest::newRow("empty gateway field")
        << true << 1 << 1 << true << ok << mask << QStringLiteral("10.0..1")
        << int(S::InvalidAddress) << QStringLiteral("SetupNet Invalid Gateway");
}

void TestApplyFlow::btApply_guards_sendNothing()
{
    QFETCH(bool, selected);
    QFETCH(int, recorderDhcp);
    QFETCH(int, dhcpIndex);
    QFETCH(bool, didRefresh);
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QFETCH(QString, gateway);
    QFETCH(int, result);
    QFETCH(QString, errorKey);

    Rig rig;
    std::optional<TKelvaroReply> record;
    // Without a selection the optional stays empty, which is how btApply learns that no recorder
    // is chosen.
    if (selected)
        record = recorder(1, static_cast<quint8>(recorderDhcp));
    const auto start = rig.flow.btApply(record, didRefresh, fields(dhcpIndex, ip, mask, gateway));

    QCOMPARE(int(start), result);
    // An old address error is cleared before any guard answers, so this event is expected even
    // with nothing selected. No disableButton follows, as a refused apply must leave the panel
    // usable.
    QStringList expected{QStringLiteral("clearAddressError")};
    if (!errorKey.isEmpty())
        expected << QStringLiteral("addressError:") + errorKey;
    QCOMPARE(rig.front.events, expected);
    QVERIFY(!rig.flow.isCountingDown());
    QCOMPARE(rig.flow.subStep(), int(ApplyFlow::kIdle));
    // Gives a wrongly started countdown or exchange time to show itself before the lists are
    // checked for being empty.
    waitPastCountdown();
    QVERIFY(rig.script.calls.empty());
    QVERIFY(rig.front.countdownTexts.isEmpty());
}

void TestApplyFlow::defaultCredentials_accepted_sendsSettingsWithClientOfVersion_data()
{
    QTest::addColumn<int>("versionByte");
    QTest::addColumn<int>("recorderDhcp");
    QTest::addColumn<int>("dhcpIndex");
    QTest::addColumn<int>("client");
    QTest::addColumn<int>("performType");

    // performType is 1 for a change to DHCP, 2 for DHCP to a fixed address and 3 for one fixed
    // address to another. The client column is 1 or 15, matching the numbers given to the two
    // scripted clients.
    QTest::newRow("v1 fixed to DHCP") << 1 << 0 << 0 << 1 << 1;
    QTest::newRow("v1 DHCP to fixed") << 1 << 1 << 1 << 1 << 2;
    QTest::newRow("v1 fixed to fixed") << 1 << 0 << 1 << 1 << 3;
    QTest::newRow("v1.5 fixed to DHCP") << 3 << 0 << 0 << 15 << 1;
    QTest::newRow("v1.5 DHCP to fixed") << 3 << 1 << 1 << 15 << 2;
    QTest::newRow("v1.5 fixed to fixed") << 3 << 0 << 1 << 15 << 3;
    // The low four bits of 0x13 are 3, the byte of the v1.5 rows, yet version 1 is expected. The
    // whole byte has to be compared, not a part of it.
    QTest::newRow("version byte 0x13 is version 1") << 0x13 << 0 << 1 << 1 << 3;
}

void TestApplyFlow::defaultCredentials_accepted_sendsSettingsWithClientOfVersion()
{
    QFETCH(int, versionByte);
    QFETCH(int, recorderDhcp);
    QFETCH(int, dhcpIndex);
    QFETCH(int, client);
    QFETCH(int, performType);

    Rig rig;
    // One outcome for each exchange, used in order: the check of the default credentials, then the
    // settings request.
    rig.script.outcomes = {accepted(), accepted()};
    const TKelvaroReply selected =
        recorder(static_cast<quint8>(versionByte), static_cast<quint8>(recorderDhcp));
    const LanFields panel = fields(dhcpIndex);
    QCOMPARE(rig.flow.btApply(selected, true, panel), ApplyFlow::ApplyStart::Started);
    QCOMPARE(rig.front.events.mid(0, 3),
             (QStringList{QStringLiteral("clearAddressError"), QStringLiteral("disableButton"),
                          QStringLiteral("disableLANEditable")}));
    // These hold as soon as btApply returns, before the event loop has run: the countdown starts
    // together with the first check, not after it, and five retries are at hand.
    QVERIFY(rig.flow.isCountingDown());
    QCOMPARE(rig.flow.subStep(), int(ApplyFlow::kDefaultCheck));
    QCOMPARE(rig.flow.retry_time(), 5);

    QVERIFY(waitFor([&] { return rig.front.count(QStringLiteral("searchAgain")) == 1; }));

    // The count is compared first because a failure returns from the test, so the indexes 0 and 1
    // below are within the list.
    QCOMPARE(rig.script.calls.size(), size_t(2));
    const ClientCall &check = rig.script.calls[0];
    QCOMPARE(check.client, client);
    QCOMPARE(check.opCode, int(opVerifyUser));
    QCOMPARE(check.user, QStringLiteral("admin"));
    QCOMPARE(check.password, QString());
    const ClientCall &send = rig.script.calls[1];
    QCOMPARE(send.client, client);
    QCOMPARE(send.opCode, int(opSetBaseNetwork));
    QCOMPARE(send.user, QStringLiteral("admin"));
    QCOMPARE(send.password, QString());
    // The expected record comes from the same helpers the flow's settings are held against.
    // Dereferencing the fixed-address result relies on the default panel texts being valid.
    const TKelvaroReply expected =
        dhcpIndex == 0 ? dhcpSettings(selected) : *fixedAddressSettings(selected, panel.texts);
    QVERIFY(send.settings);
    // Comparing raw bytes covers the fields nobody interprets as well; together with the pattern
    // from recorder() a single lost or altered byte fails the test.
    QVERIFY(std::memcmp(&*send.settings, &expected, sizeof expected) == 0);
    // Both exchanges address the recorder as it is, not as it is to become.
    for (const ClientCall &call : rig.script.calls) {
        QVERIFY(call.device);
        QVERIFY(std::memcmp(&*call.device, &selected, sizeof selected) == 0);
    }

    QCOMPARE(rig.flow.performType(), performType);
    QCOMPARE(rig.flow.subStep(), int(ApplyFlow::kIdle));
    QVERIFY(!rig.flow.isCountingDown());
    // One text for each tick, 9 down to 0. More would mean a restart, fewer a countdown cut short.
    QCOMPARE(rig.front.countdownTexts.size(), kTicks);
    QCOMPARE(rig.front.count(QStringLiteral("settingsAccepted")), 1);
    QCOMPARE(rig.front.count(QStringLiteral("askFirst")), 0);
    QCOMPARE(rig.front.count(QStringLiteral("networkError")), 0);
    // The search must come last, after the warning is gone and the button works again.
    QCOMPARE(rig.front.events.mid(rig.front.events.size() - 3),
             (QStringList{QStringLiteral("clearWarning"), QStringLiteral("enableButton"),
                          QStringLiteral("searchAgain")}));
    // A fixed address moves the selection to the new settings, so the next search shows the
    // recorder where it went; DHCP leaves it for the search to find.
    const TKelvaroReply &now = *rig.flow.selectedNvr();
    const TKelvaroReply &want = performType == 1 ? selected : expected;
    QVERIFY(std::memcmp(&now, &want, sizeof want) == 0);
}

void TestApplyFlow::defaultRefused_dialogAnswer_checksAdminThenSendsTypedUser()
{
    Rig rig;
    // In order: the default check is refused, which opens the dialog; the check of the typed
    // password is accepted; the settings request is accepted.
    rig.script.outcomes = {refused(), accepted(), accepted()};
    rig.front.answers = {{QStringLiteral("operator"), QStringLiteral("s3cret")}};
    const ReplyOrigin origin{QStringLiteral("t0"), QHostAddress(QStringLiteral("10.77.0.1")),
                             QHostAddress(QStringLiteral("10.77.0.50"))};
    rig.flow.btApply(recorder(3, 0), true, fields(1), origin);

    QVERIFY(waitFor([&] { return rig.front.count(QStringLiteral("searchAgain")) == 1; }));
    QCOMPARE(rig.front.count(QStringLiteral("askFirst")), 1);
    QCOMPARE(rig.front.count(QStringLiteral("askAgain")), 0);
    QCOMPARE(rig.script.calls.size(), size_t(3));
    QCOMPARE(rig.script.calls[1].opCode, int(opVerifyUser));
    // The typed name is "operator", but the check still goes out as "admin" with the typed
    // password. The typed name is used for the settings request alone and kept in userName().
    QCOMPARE(rig.script.calls[1].user, QStringLiteral("admin"));
    QCOMPARE(rig.script.calls[1].password, QStringLiteral("s3cret"));
    QCOMPARE(rig.script.calls[2].opCode, int(opSetBaseNetwork));
    QCOMPARE(rig.script.calls[2].user, QStringLiteral("operator"));
    QCOMPARE(rig.script.calls[2].password, QStringLiteral("s3cret"));
    QCOMPARE(rig.flow.userName(), QStringLiteral("operator"));
    // Every exchange, the dialog's check too, expects its answers where the search heard them.
    for (const ClientCall &call : rig.script.calls) {
        QVERIFY(call.origin);
        QCOMPARE(call.origin->fromAddress, origin.fromAddress);
        QCOMPARE(call.origin->localAddress, origin.localAddress);
    }
}

void TestApplyFlow::typedPasswordRefused_asksAgainAndRestartsCountdown()
{
    // Long enough ticks that the countdown visibly runs between the dialogs.
    Rig rig(fastTiming(kTicks, 20));
    // An outcome holds the result code, the error code and a delay in milliseconds. Result 2 is a
    // refusal, and 30 ms spans at least one tick of 20 ms, so the countdown has moved before the
    // next dialog resets it.
    rig.script.outcomes = {refused(), {2, 5, 30}, {2, 5, 30}, {2, 5, 30}, accepted(), accepted()};
    rig.front.answers = {{QStringLiteral("admin"), QStringLiteral("a")},
                         {QStringLiteral("admin"), QStringLiteral("b")},
                         {QStringLiteral("admin"), QStringLiteral("c")},
                         {QStringLiteral("admin"), QStringLiteral("right")}};
    rig.flow.btApply(recorder(1, 0), true, fields(1));

    QVERIFY(waitFor([&] { return rig.front.count(QStringLiteral("searchAgain")) == 1; }));
    QCOMPARE(rig.front.count(QStringLiteral("askFirst")), 1);
    QCOMPARE(rig.front.count(QStringLiteral("askAgain")), 3);
    // Each refusal brings the countdown back to its start before the new dialog opens.
    QCOMPARE(rig.front.counterOnEntry.size(), 4);
    // Starts at 1 because the first dialog follows the default check and involves no restart. Each
    // later one must open with the counter back at 10.
    for (int i = 1; i < 4; ++i)
        QCOMPARE(rig.front.counterOnEntry[i], kTicks);
    QVERIFY(rig.front.countdownTexts.size() > kTicks); // it ran a while before each restart
    // One check with the default credentials and four with typed passwords, three of them refused.
    QCOMPARE(rig.script.count(opVerifyUser), 5);
    QCOMPARE(rig.script.calls.back().password, QStringLiteral("right"));
}

void TestApplyFlow::check_retriesFiveTimesThenNetworkError_data()
{
    QTest::addColumn<bool>("afterDialog");
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("failRetCode");
    QTest::addColumn<bool>("gaveUp");

    // Six attempts are the first one plus five retries. Five failures therefore still leave one
    // attempt that can succeed, while six end the apply.
    QTest::newRow("default check, silent, 6 attempts fail") << false << 6 << -1 << true;
    QTest::newRow("default check, silent, 6th attempt answers") << false << 5 << -1 << false;
    QTest::newRow("default check, other result, 6 fail") << false << 6 << 1 << true;
    QTest::newRow("dialog check, other result, 6 fail") << true << 6 << 65535 << true;
    QTest::newRow("dialog check, silent, 6 attempts fail") << true << 6 << -1 << true;
    QTest::newRow("dialog check, other result, 6th answers") << true << 5 << 3 << false;
}

void TestApplyFlow::check_retriesFiveTimesThenNetworkError()
{
    QFETCH(bool, afterDialog);
    QFETCH(int, failures);
    QFETCH(int, failRetCode);
    QFETCH(bool, gaveUp);

    Rig rig;
    if (afterDialog) {
        rig.script.outcomes.push_back(refused());
        rig.front.answers = {{QStringLiteral("admin"), QStringLiteral("pw")}};
    }
    // Error code 5 marks a failure that is worth repeating, unlike the codes in the test of
    // exchange failures below, which end the apply at once.
    for (int i = 0; i < failures; ++i)
        rig.script.outcomes.push_back({failRetCode, 5, 1});
    // One acceptance for the check and one for the settings request. When the flow gives up both
    // stay unused; a seventh attempt would take the first, succeed and be noticed.
    rig.script.outcomes.push_back(accepted());
    rig.script.outcomes.push_back(accepted());
    rig.flow.btApply(recorder(1, 0), true, fields(1));

    // Silence is a network failure; an answer that is neither 0 nor 2 is shown with its code.
    const QString failure =
        failRetCode == -1 ? QStringLiteral("networkError") : QStringLiteral("answerNotTaken");
    const QString end = gaveUp ? failure : QStringLiteral("searchAgain");
    QVERIFY(waitFor([&] { return rig.front.count(end) == 1; }));
    // The awaited event may be followed by a late retry or a running countdown, so the counts are
    // taken after a further 300 ms.
    waitPastCountdown();

    // Counts all checks: giving up after the dialog makes 1 + 6 = 7, and a default check answered
    // on its sixth attempt makes 0 + 5 + 1 = 6.
    const int checks = (afterDialog ? 1 : 0) + (gaveUp ? 6 : failures + 1);
    QCOMPARE(rig.script.count(opVerifyUser), checks);
    // Every attempt repeats the same check: "admin" with the password of this step.
    const QString expectedPassword = afterDialog ? QStringLiteral("pw") : QString();
    // With a dialog, call 0 is the default check with its empty password, so the comparison starts
    // at 1. The settings request is skipped by its operation code.
    for (size_t i = afterDialog ? 1 : 0; i < rig.script.calls.size(); ++i) {
        if (rig.script.calls[i].opCode != opVerifyUser)
            continue;
        QCOMPARE(rig.script.calls[i].user, QStringLiteral("admin"));
        QCOMPARE(rig.script.calls[i].password, expectedPassword);
    }
    QCOMPARE(rig.script.count(opSetBaseNetwork), gaveUp ? 0 : 1);
    QCOMPARE(rig.front.count(failure), gaveUp ? 1 : 0);
    QCOMPARE(rig.front.count(QStringLiteral("searchAgain")), gaveUp ? 0 : 1);
    if (gaveUp) {
        QVERIFY(!rig.flow.isCountingDown());
        // The alert comes after the fields follow the DHCP choice; the buttons after the alert.
        QCOMPARE(rig.front.events.mid(rig.front.events.size() - 4),
                 (QStringList{QStringLiteral("clearWarning"), QStringLiteral("enableLANEditable"),
                              failure, QStringLiteral("enableButton")}));
        if (failRetCode != -1)
            QCOMPARE(rig.front.reasons, QStringList{ApplyFlow::unexpectedResultText(failRetCode)});
        // Giving up does not return the flow to kIdle: the step stays at the check that failed,
        // with its retries used up.
        QCOMPARE(rig.flow.subStep(),
                 int(afterDialog ? ApplyFlow::kDialogCheck : ApplyFlow::kDefaultCheck));
        QCOMPARE(rig.flow.retry_time(), 0);
    }
}

void TestApplyFlow::exchangeFailure_endsApplyAtOnce_data()
{
    QTest::addColumn<int>("step"); // exchange that fails: 0 default check, 1 dialog, 2 send
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<int>("dhcpIndex");

    QTest::newRow("default check, send time-out") << 0 << 4 << 1;
    QTest::newRow("dialog check, socket failure") << 1 << 6 << 1;
    // This row chooses DHCP, so after the failure the address fields are expected to stay
    // disabled; the rows with a fixed address expect them enabled again.
    QTest::newRow("settings request, send time-out, DHCP chosen") << 2 << 4 << 0;
    // Two answers in the recorder's name disagreed: a second try would meet the same sender.
    const int conflict = kConfigConflictingReplies;
    QTest::newRow("default check, answers disagree") << 0 << conflict << 1;
    QTest::newRow("dialog check, answers disagree") << 1 << conflict << 1;
    QTest::newRow("settings request, answers disagree") << 2 << conflict << 1;
}

void TestApplyFlow::exchangeFailure_endsApplyAtOnce()
{
    QFETCH(int, step);
    QFETCH(int, errorCode);
    QFETCH(int, dhcpIndex);

    Rig rig;
    if (step == 1) {
        rig.script.outcomes.push_back(refused());
        rig.front.answers = {{QStringLiteral("admin"), QStringLiteral("pw")}};
    }
    if (step == 2)
        rig.script.outcomes.push_back(accepted());
    const bool conflict = errorCode == kConfigConflictingReplies;
    // A failing settings request carries result code 0, the code of an acceptance, next to its
    // error code. The error has to win, or the flow would announce settings that never went
    // through.
    rig.script.outcomes.push_back(conflict ? conflicting()
                                           : Outcome{step == 2 ? 0 : -1, errorCode, 1});
    // Spare acceptances: if the flow tried again, it would succeed and the counts of calls and
    // searches below would show it.
    rig.script.outcomes.push_back(accepted());
    rig.script.outcomes.push_back(accepted());
    rig.flow.btApply(recorder(1, 0), true, fields(dhcpIndex));

    const QString report =
        conflict ? QStringLiteral("answerNotTaken") : QStringLiteral("networkError");
    QVERIFY(waitFor([&] { return rig.front.count(report) == 1; }));
    waitPastCountdown();
    // The failing exchange is the first call in step 0. In step 1 it follows the refused default
    // check and in step 2 the accepted one, which makes two.
    QCOMPARE(int(rig.script.calls.size()), step == 0 ? 1 : 2); // no retry after a failure
    QCOMPARE(rig.front.count(report), 1);
    QCOMPARE(rig.front.count(QStringLiteral("settingsAccepted")), 0);
    QCOMPARE(rig.front.count(QStringLiteral("searchAgain")), 0);
    QVERIFY(!rig.flow.isCountingDown());
    const QString fieldsState =
        dhcpIndex == 0 ? QStringLiteral("disableLANEditable") : QStringLiteral("enableLANEditable");
    QCOMPARE(rig.front.events.mid(rig.front.events.size() - 4),
             (QStringList{QStringLiteral("clearWarning"), fieldsState, report,
                          QStringLiteral("enableButton")}));
    if (conflict)
        QCOMPARE(rig.front.reasons, QStringList{ApplyFlow::conflictingAnswersText()});
}

void TestApplyFlow::settingsRequest_notAccepted_stopsCountdownAndReports_data()
{
    QTest::addColumn<int>("retCode");
    QTest::addColumn<QString>("report");

    // In a check the code 2 opens a password dialog; for the settings request it ends the apply,
    // because the same credentials have just been accepted.
    QTest::newRow("refused") << 2 << QStringLiteral("settingsRefused");
    QTest::newRow("other result") << 7 << QStringLiteral("answerNotTaken");
}

// No whole answer to the settings request: the recorder may have taken them. The front says
// so while the countdown waits, then the countdown runs to its end and the search follows.
void TestApplyFlow::settingsRequest_unanswered_waitsAndSearchesAgain()
{
    Rig rig;
    rig.front.block = Block::EventLoop;
    // The front stays in its event loop for 30 ms, three ticks long, so a countdown that was not
    // held would visibly move on.
    rig.front.blockMs = 3 * kTickMs;
    // Result -1 with error code 5 would be retried in a check. Here it must not be, since the
    // recorder may already be changing its address. The last two outcomes belong to the second
    // apply.
    rig.script.outcomes = {accepted(), {-1, 5, 1}, accepted(), accepted()};
    rig.flow.btApply(recorder(3, 0), true, fields(1));
    QVERIFY(waitFor([&] { return rig.front.count(QStringLiteral("searchAgain")) == 1; }, 5000));
    QVERIFY(rig.flow.settingsUnanswered());
    QCOMPARE(rig.front.count(QStringLiteral("settingsUnanswered")), 1);
    QCOMPARE(rig.front.count(QStringLiteral("networkError")), 0);
    QCOMPARE(rig.script.count(opSetBaseNetwork), 1);
    // Compares the counter before and after each blocking call of the front; equal lists mean that
    // no tick got through.
    QCOMPARE(rig.front.counterOnExit, rig.front.counterOnEntry); // held while it was said
    QCOMPARE(rig.front.countdownTexts.size(), kTicks);
    QCOMPARE(rig.flow.timerCounter(), 0);

    // The next apply, answered, starts afresh.
    rig.front.block = Block::None;
    rig.flow.btApply(recorder(3, 0), true, fields(1));
    // Asked before the event loop runs again, so the mark must be cleared by btApply itself and
    // not by the later answer.
    QVERIFY(!rig.flow.settingsUnanswered());
    // The front keeps its events from the first apply, so the second search brings the count to 2.
    QVERIFY(waitFor([&] { return rig.front.count(QStringLiteral("searchAgain")) == 2; }, 5000));
    QVERIFY(!rig.flow.settingsUnanswered());
}

void TestApplyFlow::settingsRequest_notAccepted_stopsCountdownAndReports()
{
    QFETCH(int, retCode);
    QFETCH(QString, report);

    Rig rig;
    // The third outcome is there for a retry that must not happen; the settings request is counted
    // below and has to stay at one.
    rig.script.outcomes = {accepted(), {retCode, 5, 1}, accepted()};
    rig.flow.btApply(recorder(3, 0), true, fields(1));

    QVERIFY(waitFor([&] { return rig.front.count(report) == 1; }));
    waitPastCountdown();
    // A refused or failed settings request is reported once and neither retried nor passed
    // off as a change under way: no countdown to its end, no search for a new address.
    QCOMPARE(rig.script.count(opSetBaseNetwork), 1);
    QCOMPARE(rig.front.count(report), 1);
    QCOMPARE(rig.front.count(QStringLiteral("settingsAccepted")), 0);
    QCOMPARE(rig.front.count(QStringLiteral("searchAgain")), 0);
    QVERIFY(!rig.flow.isCountingDown());
    QCOMPARE(rig.front.events.mid(rig.front.events.size() - 4),
             (QStringList{QStringLiteral("clearWarning"), QStringLiteral("enableLANEditable"),
                          report, QStringLiteral("enableButton")}));
    if (retCode == 7) {
        QCOMPARE(rig.front.reasons, QStringList{ApplyFlow::unexpectedResultText(7)});
        // The word boundaries make sure that the code stands as a number of its own; a 7 inside 17
        // would not match.
        QVERIFY2(rig.front.reasons.first().contains(QRegularExpression(QStringLiteral("\\b7\\b"))),
                 qPrintable(rig.front.reasons.first()));
    }
}

void TestApplyFlow::cancel_abandonsApply_data()
{
    QTest::addColumn<int>("dhcpIndex");
    QTest::newRow("DHCP chosen") << 0;
    QTest::newRow("fixed address chosen") << 1;
}

void TestApplyFlow::cancel_abandonsApply()
{
    QFETCH(int, dhcpIndex);

    Rig rig;
    // The acceptance after the refusal must stay unused: a cancelled dialog sends neither a check
    // nor settings, so the calls stop at one.
    rig.script.outcomes = {refused(), accepted()}; // no answers: the dialog is cancelled
    rig.flow.btApply(recorder(1, 0), true, fields(dhcpIndex));

    QVERIFY(waitFor([&] { return rig.front.count(QStringLiteral("askFirst")) == 1; }));
    waitPastCountdown();
    QCOMPARE(rig.script.calls.size(), size_t(1));
    QVERIFY(!rig.flow.isCountingDown());
    QCOMPARE(rig.front.count(QStringLiteral("searchAgain")), 0);
    QStringList tail{QStringLiteral("askFirst"), QStringLiteral("clearAddressError"),
                     QStringLiteral("clearWarning"), QStringLiteral("enableButton")};
    // The address fields are enabled again only if a fixed address was chosen, since with DHCP
    // there is nothing to type. On this path they come after the button, whereas after a failure
    // they come before it.
    if (dhcpIndex == 1)
        tail << QStringLiteral("enableLANEditable");
    QCOMPARE(rig.front.events.mid(rig.front.events.size() - tail.size()), tail);
    // As after a failed check, the step is left where the apply stopped and does not go back to
    // kIdle.
    QCOMPARE(rig.flow.subStep(), int(ApplyFlow::kDialogCheck));
}

void TestApplyFlow::countdown_textsFromTable_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    // Forty ticks start at 39, not 40, because the counter goes down before its text is shown; the
    // last text is 0.
    QTest::newRow("no table: the keys themselves")
        << QByteArray() << QStringLiteral("Please wait while setting.  remaining 39 seconds")
        << QStringLiteral("Please wait while setting.  remaining 0 seconds");
    // The text is put together from two keys with the number between them: "Wait ", 39 and " s
    // left". The first key has two spaces before "remaining", and the table must match that
    // exactly.
    QTest::newRow("the table's texts")
        << QByteArrayLiteral("\"Please wait while setting.  remaining \" = \"Wait \";\n"
                             "\" seconds\" = \" s left\";\n")
        << QStringLiteral("Wait 39 s left") << QStringLiteral("Wait 0 s left");
}

void TestApplyFlow::countdown_textsFromTable()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, first);
    QFETCH(QString, last);

    HMLocalization::sharedInstance()->loadFromContents(table);
    // Forty ticks of 3 ms keep the run near 120 ms while giving the two-digit numbers of the
    // expected texts.
    Rig rig(fastTiming(40, 3));
    rig.script.outcomes = {accepted(), accepted()};
    rig.flow.btApply(recorder(1, 0), true, fields(1));
    QVERIFY(waitFor([&] { return rig.front.count(QStringLiteral("searchAgain")) == 1; }));
    // The table sits in an instance shared by all tests, so it is emptied again before the
    // comparisons, each of which leaves the test when it fails.
    HMLocalization::sharedInstance()->loadFromContents(QByteArray());

    QCOMPARE(rig.front.countdownTexts.size(), 40);
    QCOMPARE(rig.front.countdownTexts.first(), first);
    QCOMPARE(rig.front.countdownTexts.last(), last);
    QCOMPARE(rig.flow.timerCounter(), 0);
}

void TestApplyFlow::modalRun_doesNotAdvanceCountdown_data()
{
    QTest::addColumn<bool>("secondDialog");
    QTest::newRow("confirmPassword") << false;
    QTest::newRow("ReConfirmPassword") << true;
}

void TestApplyFlow::modalRun_doesNotAdvanceCountdown()
{
    QFETCH(bool, secondDialog);

    constexpr int tickMs = 20;
    // The block lasts 200 ms, as long as ten ticks of 20 ms. A countdown that kept running behind
    // the dialog could not hide within so long a pause.
    constexpr int blockMs = 200;
    Rig rig(fastTiming(kTicks, tickMs));
    rig.script.outcomes = {refused(), accepted(), accepted()};
    rig.front.answers = {{QStringLiteral("admin"), QStringLiteral("pw")}};
    if (secondDialog) {
        // Replaces the script so that the first typed password is refused as well, which brings up
        // the second kind of dialog.
        rig.script.outcomes = {refused(), refused(), accepted(), accepted()};
        rig.front.answers = {{QStringLiteral("admin"), QStringLiteral("bad")},
                             {QStringLiteral("admin"), QStringLiteral("pw")}};
    }
    rig.front.block = Block::EventLoop; // a dialog's modal run still serves timers
    rig.front.blockMs = blockMs;

    QElapsedTimer clock;
    clock.start();
    rig.flow.btApply(recorder(1, 0), true, fields(1));
    QVERIFY(waitFor([&] { return rig.front.count(QStringLiteral("searchAgain")) == 1; }));
    const qint64 elapsed = clock.elapsed();

    const int dialogs = secondDialog ? 2 : 1;
    QCOMPARE(rig.front.counterOnEntry.size(), dialogs);
    for (int i = 0; i < dialogs; ++i)
        QCOMPARE(rig.front.counterOnExit[i], rig.front.counterOnEntry[i]);
    // The last dialog's time comes on top of a whole countdown.
    QVERIFY2(elapsed >= kTicks * tickMs + blockMs - 5, qPrintable(QString::number(elapsed)));
    // A single dialog merely pauses the countdown, so each number is shown once. A second dialog
    // starts it over, and numbers shown before the refusal may appear again.
    if (secondDialog)
        QVERIFY(rig.front.countdownTexts.size() >= kTicks);
    else
        QCOMPARE(rig.front.countdownTexts.size(), kTicks);
}

void TestApplyFlow::lateOutcome_whenIdle_isIgnored_data()
{
    QTest::addColumn<int>("retCode");
    QTest::newRow("accepted") << 0;
    QTest::newRow("refused") << 2;
    QTest::newRow("no answer") << -1;
}

void TestApplyFlow::lateOutcome_whenIdle_isIgnored()
{
    QFETCH(int, retCode);

    Rig rig;
    rig.script.outcomes = {accepted(), accepted()};
    rig.flow.btApply(recorder(1, 0), true, fields(1));
    // The search marks the end of a complete apply, so the flow is idle when the extra outcome
    // arrives.
    QVERIFY(waitFor([&] { return rig.front.count(QStringLiteral("searchAgain")) == 1; }));
    const QStringList before = rig.front.events;
    const size_t calls = rig.script.calls.size();

    // Calls the delegate method directly, as a client with a belated result would. Even a refusal
    // or a silence, which would open a dialog or raise an alert during an apply, must leave
    // events, calls and step unchanged.
    rig.flow.onTevoroConfigEnd(nullptr, opSetBaseNetwork, retCode, socketError(5));
    waitPastCountdown();
    QCOMPARE(rig.front.events, before);
    QCOMPARE(rig.script.calls.size(), calls);
    QCOMPARE(rig.flow.subStep(), int(ApplyFlow::kIdle));
}

void TestApplyFlow::slowCheck_holdsCountdownUntilTheSettingsAreSent_data()
{
    QTest::addColumn<bool>("viaDialog");
    QTest::newRow("default credentials answered late") << false;
    QTest::newRow("typed password answered late") << true;
}

// A check that ends later than the countdown's first stretch: without the hold the countdown
// would run out with nothing sent and search again as if the settings had gone out.
void TestApplyFlow::slowCheck_holdsCountdownUntilTheSettingsAreSent()
{
    QFETCH(bool, viaDialog);
    Rig rig;
    const Outcome late{0, 5, kTicks * kTickMs * 3}; // three countdowns long
    // The late answer is placed at either check, since both the default one and the one after the
    // dialog have to hold the countdown.
    if (viaDialog) {
        rig.script.outcomes = {refused(), late, accepted()};
        rig.front.answers = {Credentials{QStringLiteral("admin"), QStringLiteral("pw")}};
    } else {
        rig.script.outcomes = {late, accepted()};
    }
    QCOMPARE(rig.flow.btApply(recorder(1, 0), true, fields(1)), ApplyFlow::ApplyStart::Started);
    QVERIFY(waitFor([&] { return rig.front.count(QStringLiteral("searchAgain")) == 1; }, 5000));
    QCOMPARE(rig.script.count(opSetBaseNetwork), 1);
    QVERIFY(rig.front.events.indexOf(QStringLiteral("settingsAccepted")) <
            rig.front.events.indexOf(QStringLiteral("searchAgain")));
    QCOMPARE(rig.front.count(QStringLiteral("nothingSent")), 0);
    // Counted down to the last stretch, held there, then the whole stretch after the send.
    QStringList expected;
    // Builds 9 down to 0, each number once. The texts 9 to 3 appear while the check is pending,
    // and 2, 1 and 0 after the settings have gone out; a restart or a skipped tick would change
    // the list.
    for (int left = kTicks - 1; left >= 0; --left)
        expected << ApplyFlow::countdownText(left);
    QCOMPARE(rig.front.countdownTexts, expected);
}

void TestApplyFlow::unansweredQuestion_endsSayingNothingWasSent()
{
    Rig rig;
    rig.script.outcomes = {refused()};
    // The question is neither answered nor cancelled. A pending check holds the countdown at the
    // last stretch, but an open question ends the apply there, with a notice that nothing was
    // sent.
    rig.front.leaveUnanswered = true;
    rig.flow.btApply(recorder(1, 0), true, fields(1));
    QVERIFY(waitFor([&] { return rig.front.count(QStringLiteral("nothingSent")) == 1; }));
    waitPastCountdown();
    QCOMPARE(rig.front.count(QStringLiteral("searchAgain")), 0);
    QCOMPARE(rig.script.count(opSetBaseNetwork), 0);
    // The button has to come back exactly once, so that the user can apply again after the notice.
    QCOMPARE(rig.front.count(QStringLiteral("enableButton")), 1);
    QVERIFY(!rig.flow.isCountingDown());
    // Stopped above the last stretch: the countdown never claimed the wait had begun.
    QCOMPARE(rig.front.countdownTexts.last(), ApplyFlow::countdownText(3));
}

// Runs the tests with a core application: the event loop and timers are there, but no display is
// required. The include below brings in the code that moc generates for the class, needed because
// its Q_OBJECT is in a source file.
QTEST_GUILESS_MAIN(TestApplyFlow)
#include "test_apply_flow.moc"
