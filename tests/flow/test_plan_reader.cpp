/*
 * Runs plan files in CSV form through reading and checking against a small made-up site, and looks
 * at the problems or actions that come out. The main table passes each text through readPlan and
 * then checkPlan, and reduces the result to one short line per problem or row. The later tests
 * close the loop from the writing side: a search export and a saved plan are both read back as
 * plans. The last one inspects the records and panel fields that a checked change carries.
 * Expected messages are English, so the language has to be set before any test runs.
 */
#include "discovery/DeviceRecord.h"
#include "flow/PlanChecks.h"
#include "flow/PlanReader.h"
#include "flow/PlanWriter.h"
#include "flow/RecordExport.h"
#include "support/HMLocalization.h"
#include "support/UtilMethod.h"

#include <QTest>

#include <cstring>

using namespace scoutrel;

namespace {

// The record starts zeroed, and the names are copied without their terminator, so the zeros behind
// them end the text. The name must therefore fit its field, and ip must hold four octets.
TKelvaroReply record(const char *name, quint8 lastMac, const QList<quint8> &ip, quint8 dhcp = 0)
{
    TKelvaroReply r{};
    std::memcpy(r.nvrName, name, std::strlen(name));
    std::memcpy(r.modelName, "XRV-2000", 8);
    const quint8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, lastMac};
    std::memcpy(r.mac, mac, 6);
    const quint8 mask[4] = {255, 255, 255, 0};
    const quint8 gateway[4] = {10, 77, 0, 1};
    for (int i = 0; i < 4; ++i)
        r.ip[i] = ip[i];
    std::memcpy(r.netmask, mask, 4);
    std::memcpy(r.gateway, gateway, 4);
    r.dhcp = dhcp;
    return r;
}

// The site every case is checked against: Lobby and Yard on fixed addresses, Office on DHCP,
// and this computer at 10.77.0.1.
QList<TKelvaroReply> site()
{
    return {record("Lobby", 0x55, {10, 77, 0, 50}), record("Yard", 0x66, {10, 77, 0, 51}),
            record("Office", 0x77, {10, 77, 0, 200}, 1)};
}

// Gives the action a stable word for the expected lists. The switch has no default, so a compiler
// that checks enum switches can point out a new action.
QString actionName(PlanItem::Action action)
{
    switch (action) {
    case PlanItem::Action::Change:
        return QStringLiteral("change");
    case PlanItem::Action::Unchanged:
        return QStringLiteral("unchanged");
    case PlanItem::Action::NotFound:
        return QStringLiteral("not-found");
    }
    return QString();
}

// "LINE|text" per problem of reading and checking, or, when there is none, "LINE|action" per
// row.
QStringList outcome(const QByteArray &csv)
{
    // Reading problems do not stop the check: whatever rows were read are still checked, and both
    // problem lists are joined, reading first. Any problem hides the row actions, so a table row
    // expects either problems or actions, never a mix.
    const Plan plan = readPlan(csv);
    const CheckedPlan checked =
        checkPlan(plan, site(), {}, {QHostAddress(QStringLiteral("10.77.0.1"))});
    QStringList lines;
    for (const PlanProblem &p : plan.problems + checked.problems)
        lines << QStringLiteral("%1|%2").arg(p.line).arg(p.text);
    if (!lines.isEmpty())
        return lines;
    for (const PlanItem &item : checked.items)
        lines << QStringLiteral("%1|%2").arg(item.row.line).arg(actionName(item.action));
    return lines;
}

const QByteArray kHeader = "mac,dhcp,ip,netmask,gateway\n";

QStringList L(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list << QString::fromUtf8(item);
    return list;
}

} // namespace

// The plan file and its checks against a site: what refuses a plan, on which line, and what
// each row of a good plan does.
class TestPlanReader : public QObject {
    Q_OBJECT
private slots:
    // The expected fragments are English message texts, and another language would fail them.
    void initTestCase() { HMLocalization::sharedInstance()->setLanguage(QStringLiteral("en")); }

    void plan_data()
    {
        QTest::addColumn<QByteArray>("csv");
        // "LINE|fragment": a problem on that line whose text holds the fragment, or, for a
        // plan without problems, the row on that line and what it does.
        QTest::addColumn<QStringList>("expected");

        // Lobby moves from .50 to .60, a change. Yard's row repeats what it already has, and
        // Office is already on DHCP, so both stay unchanged. A DHCP row may leave its addresses
        // empty.
        QTest::newRow("a change, the same settings, a switch to DHCP")
            << kHeader + "00:11:22:33:44:55,0,10.77.0.60,255.255.255.0,10.77.0.1\n"
                         "00:11:22:33:44:66,0,10.77.0.51,255.255.255.0,10.77.0.1\n"
                         "00:11:22:33:44:77,1,,,\n"
            << L({"2|change", "3|unchanged", "4|unchanged"});
        // The quoted comma belongs to the NOTE field, so the row still has five fields. With no
        // dhcp column the row counts as a fixed address.
        QTest::newRow("columns in any order and case, others ignored")
            << QByteArray("Gateway,NOTE,MAC,Netmask,IP\n"
                          "10.77.0.1,\"new, lobby\",00:11:22:33:44:55,255.255.255.0,10.77.0.60\n")
            << L({"2|change"});
        // Without this check the first recorder would be taken for column names and silently
        // dropped from the plan.
        QTest::newRow("bad header: the first line is a row")
            << QByteArray("00:11:22:33:44:55,0,10.77.0.60,255.255.255.0,10.77.0.1\n")
            << L({"1|holds a MAC address"});
        QTest::newRow("bad header: a column twice")
            << QByteArray("mac,ip,netmask,gateway,ip\n") << L({"1|ip twice"});
        QTest::newRow("missing column: mac")
            << QByteArray("ip,netmask,gateway\n10.77.0.60,255.255.255.0,10.77.0.1\n")
            << L({"1|no mac column"});
        QTest::newRow("missing column: netmask, for a fixed row only")
            << QByteArray("mac,dhcp,ip,gateway\n00:11:22:33:44:77,1,,\n"
                          "00:11:22:33:44:55,0,10.77.0.60,10.77.0.1\n")
            << L({"1|no netmask column, which a fixed address needs (first on line 3)"});
        QTest::newRow("bad addresses, each on its line")
            << kHeader + "00:11:22:33:44:55,0,10.77.0.0,255.255.255.0,10.77.0.1\n"
                         "00:11:22:33:44:66,0,10.77.0,255.255.255.0,10.77.0.1\n"
                         "00:11:22:33:44:77,0,10.77.0.70,255.255.256.0,10.77.0.1\n"
                         "00:11:22:33:44:88,0,10.77.0.80,255.255.255.0,10.77.0.255\n"
                         "00:11:22:33:44:99,0,10.77.0.90,255.255.255.0,\n"
                         "00:11:22:33:44:aa,0, 10.77.0.91x,255.255.255.0,10.77.0.1\n"
            << L({"2|Invalid IP Address (ip 10.77.0.0)", "3|ip '10.77.0' is not",
                  "4|netmask '255.255.256.0' is not", "5|Invalid Gateway", "6|has no gateway",
                  "7|ip '10.77.0.91x' is not"});
        // The first MAC has five bytes instead of six. The second row sets dhcp but has no MAC, so
        // nothing says which recorder it is for.
        QTest::newRow("bad MAC and dhcp values")
            << kHeader + "00:11:22:33:44,0,10.77.0.60,255.255.255.0,10.77.0.1\n"
                         ",1,,,\n"
                         "00:11:22:33:44:55,maybe,10.77.0.60,255.255.255.0,10.77.0.1\n"
            << L({"2|is not a MAC address", "3|no MAC address", "4|dhcp is 'maybe'"});
        // MACs are compared by value, so dashes and colons give the same key. The later row
        // carries the problem and points back to the first.
        QTest::newRow("duplicate MAC, written another way")
            << kHeader + "00:11:22:33:44:55,1,,,\n00-11-22-33-44-55,1,,,\n"
            << L({"3|00:11:22:33:44:55 is already on line 2"});
        QTest::newRow("conflicts: one address twice, a kept recorder's, ours, a far gateway")
            << kHeader + "00:11:22:33:44:55,0,10.77.0.60,255.255.255.0,10.77.0.1\n"
                         "00:11:22:33:44:66,0,10.77.0.60,255.255.255.0,10.77.0.1\n"
                         "00:11:22:33:44:99,0,10.77.0.200,255.255.255.0,10.77.0.1\n"
                         "00:11:22:33:44:98,0,10.77.0.1,255.255.255.0,10.77.0.254\n"
                         "00:11:22:33:44:97,0,10.77.0.70,255.255.255.0,10.78.0.1\n"
            << L({"3|ends on 10.77.0.60, as line 2 does",
                  "4|Office (00:11:22:33:44:77) already uses the address 10.77.0.200",
                  "5|10.77.0.1 belongs to this computer", "6|The gateway 10.78.0.1 lies outside"});
        // Each address is in use now, but by a recorder that the plan moves away. Only where
        // recorders end up counts, so both rows are allowed.
        QTest::newRow("swap: two recorders trade addresses")
            << kHeader + "00:11:22:33:44:55,0,10.77.0.51,255.255.255.0,10.77.0.1\n"
                         "00:11:22:33:44:66,0,10.77.0.50,255.255.255.0,10.77.0.1\n"
            << L({"2|change", "3|change"});
        // Yard's row keeps it on .51, so it does not give the address up as in the swap above, and
        // Lobby's move there conflicts. The later line reports it.
        QTest::newRow("a row ending where a planned recorder stays")
            << kHeader + "00:11:22:33:44:55,0,10.77.0.51,255.255.255.0,10.77.0.1\n"
                         "00:11:22:33:44:66,0,10.77.0.51,255.255.255.0,10.77.0.1\n"
            << L({"3|ends on 10.77.0.51, as line 2 does"});
        // A recorder that did not answer the search does not block the others in the plan.
        QTest::newRow("unknown MAC: not found, nothing refused")
            << kHeader + "00:11:22:33:44:99,0,10.77.0.99,255.255.255.0,10.77.0.1\n"
                         "00:11:22:33:44:55,0,10.77.0.60,255.255.255.0,10.77.0.1\n"
            << L({"2|not-found", "3|change"});
        QTest::newRow("blank lines and rows of empty fields are skipped and counted")
            << QByteArray("\n\n") + kHeader + "\n,,,,\n" +
                   "00:11:22:33:44:55,0,10.77.0.0,255.255.255.0,10.77.0.1\n\n"
            << L({"6|Invalid IP Address"});
        // If the mark were left in place it would become part of the first column's name, and mac
        // would not be found. Fixed is accepted as a dhcp word.
        QTest::newRow("a UTF-8 byte order mark before the header")
            << QByteArray("\xEF\xBB\xBF") + kHeader +
                   "00:11:22:33:44:55,Fixed,10.77.0.60,"
                   "255.255.255.0,10.77.0.1\n"
            << L({"2|change"});
        // The last row has to be read although no line end closes it; its bad octet, 256, proves
        // that it was.
        QTest::newRow("CRLF line ends, the last one missing")
            << QByteArray("mac,dhcp,ip,netmask,gateway\r\n"
                          "00:11:22:33:44:55,no,10.77.0.60,255.255.255.0,10.77.0.1\r\n"
                          "00:11:22:33:44:66,0,10.77.0.256,255.255.255.0,10.77.0.1")
            << L({"3|ip '10.77.0.256' is not"});
        // Office is already on DHCP, so the word dhcp changes nothing there. The last row's MAC is
        // not in the site, and it needs its addresses because an empty dhcp means fixed.
        QTest::newRow("dhcp words in any case; an empty dhcp is a fixed address")
            << QByteArray("mac,dhcp,ip,netmask,gateway\n"
                          "00:11:22:33:44:55,YES,,,\n00:11:22:33:44:66,True,,,\n"
                          "00:11:22:33:44:77,dhcp,,,\n"
                          "00:11:22:33:44:88,,10.77.0.88,255.255.255.0,10.77.0.1\n")
            << L({"2|change", "3|change", "4|unchanged", "5|not-found"});
        QTest::newRow("a quoted line break: later lines keep their numbers")
            << QByteArray("name,mac,dhcp\n\"two\nlines\",00:11:22:33:44:55,1\n"
                          "x,00:11:22:33:44:66,sometimes\n")
            << L({"4|dhcp is 'sometimes'"});
        // One comma short: the row splits into four fields, and guessing which one is missing
        // could put a value in the wrong column.
        QTest::newRow("a row of another width") << kHeader + "00:11:22:33:44:55,1,,\n"
                                                << L({"2|4 fields where the header has 5"});
        // Reading goes on after each of the first two errors, so all three are reported. A quote
        // that is never closed runs to the end of the file, so it is reported where it was opened.
        QTest::newRow("quotes out of place")
            << kHeader + "00:11:22:33:44:55,1,a\"b,,\n\"00:11:22:33:44:66\"x,1,,,\n"
                         "\"00:11:22:33:44:77,1,,,\n"
            << L({"2|a quote inside a field", "3|after the closing quote",
                  "4|a quote opened on line 4 is never closed"});
        // The byte 0xff cannot occur in UTF-8, and the problem names the line that holds it.
        QTest::newRow("not UTF-8") << kHeader + "00:11:22:33:44:55,\xff,,,\n" << L({"2|not UTF-8"});
        QTest::newRow("empty file") << QByteArray("\n\r\n") << L({"0|the plan is empty"});
        QTest::newRow("a header alone") << kHeader << L({"0|no rows below its header"});
    }

    void plan()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, expected);
        const QStringList actual = outcome(csv);
        // The sizes are compared first, since the loop below indexes both lists by the same i.
        QVERIFY2(actual.size() == expected.size(), qPrintable(actual.join(u'\n')));
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QString want = expected[i];
            const qsizetype bar = want.indexOf(u'|');
            QVERIFY2(actual[i].startsWith(want.left(bar + 1)) &&
                         actual[i].contains(want.mid(bar + 1)),
                     qPrintable(QStringLiteral("expected %1, got %2").arg(want, actual[i])));
        }
    }

    // What a search writes as CSV (the window's export) is a plan: edited in one field, it
    // changes that recorder and leaves the others.
    void exportOfASearch_readsAsAPlan()
    {
        QList<TKelvaroReply> found = site();
        // The 12 characters overwrite Lobby and need no terminator, since the rest of the field is
        // still zero.
        std::memcpy(found[0].nvrName, "=Lobby, east", 12); // quoted, and guarded as a formula
        QByteArray csv = recordsToCsv(found);
        // Replaces every match in the text, which touches one recorder only because no other
        // address in the site begins with 10.77.0.50.
        csv.replace("10.77.0.50", "10.77.0.60");
        const Plan plan = readPlan(csv);
        QVERIFY2(plan.problems.isEmpty(), qPrintable(problemText(plan.problems.value(0))));
        // Checked against a fresh site, where Lobby is still at .50 and under its old name. The
        // row finds its recorder by MAC, so the different name does not matter.
        const CheckedPlan checked = checkPlan(plan, site(), {}, {});
        QVERIFY(checked.problems.isEmpty());
        QCOMPARE(checked.items.size(), 3);
        QCOMPARE(checked.items[0].action, PlanItem::Action::Change);
        QCOMPARE(UtilMethod::ipToString(checked.items[0].planned->ip),
                 QStringLiteral("10.77.0.60"));
        QCOMPARE(checked.items[1].action, PlanItem::Action::Unchanged);
        QCOMPARE(checked.items[2].action, PlanItem::Action::Unchanged); // Office stays on DHCP
    }

    // A plan the window saves reads back as the same plan, whatever the recorder's name holds;
    // a DHCP row keeps no address, and each problem it has is on its own line.
    void savedPlan_readsBack()
    {
        // The values follow the order of the saved columns: MAC, name, dhcp, address, netmask,
        // gateway. The third row has an octet of 300, so that reading it back must raise one
        // problem.
        QList<PlanFileRow> rows{
            {QStringLiteral("00:11:22:33:44:55"), QStringLiteral("=Lobby, \"east\""), false,
             QStringLiteral("10.77.0.60"), QStringLiteral("255.255.255.0"),
             QStringLiteral("10.77.0.1")},
            {QStringLiteral("00:11:22:33:44:66"), QStringLiteral("Yard"), true,
             QStringLiteral("10.77.0.61"), QStringLiteral("255.255.255.0"),
             QStringLiteral("10.77.0.1")},
            {QStringLiteral("00:11:22:33:44:77"), QString(), false, QStringLiteral("10.77.0.300"),
             QStringLiteral("255.255.255.0"), QStringLiteral("10.77.0.1")}};
        const QByteArray csv = planToCsv(rows);
        QVERIFY(csv.startsWith("mac,name,dhcp,ip,netmask,gateway\r\n"));
        // The name holds a comma and quotes, so the field is quoted and its inner quotes are
        // doubled. The apostrophe in front of = keeps a spreadsheet from running the name as a
        // formula.
        QVERIFY(csv.contains("\"'=Lobby, \"\"east\"\"\""));
        Plan plan = readPlan(csv);
        QCOMPARE(plan.problems.size(), 1);
        QCOMPARE(plan.problems[0].line, 4);
        // Without the bad row the rest must read back with no problem.
        rows.removeLast();
        plan = readPlan(planToCsv(rows));
        QVERIFY2(plan.problems.isEmpty(), qPrintable(problemText(plan.problems.value(0))));
        QCOMPARE(plan.rows.size(), 2);
        QCOMPARE(plan.rows[0].line, 2);
        QCOMPARE(UtilMethod::macToString(plan.rows[0].mac.data()), rows[0].mac);
        QVERIFY(!plan.rows[0].dhcp);
        // The texts hold octets one by one, and index 3 is the last octet of the address.
        QCOMPARE(plan.rows[0].texts[3], QStringLiteral("60"));
        QVERIFY(plan.rows[1].dhcp);
        QCOMPARE(plan.rows[1].texts[0], QString());
    }

    // A change goes out as the apply would send it: the recorder's own record with the
    // planned settings, and the LAN panel an apply reads.
    void change_carriesTheRecordersOwnFields()
    {
        // Covers both directions: Office goes from DHCP to a fixed address, Lobby from a fixed
        // address to DHCP. The items come back in row order, not in site order.
        const QByteArray csv = kHeader + "00:11:22:33:44:77,0,10.77.0.70,255.255.0.0,10.77.0.254\n"
                                         "00:11:22:33:44:55,1,,,\n";
        const CheckedPlan checked = checkPlan(readPlan(csv), site(), {}, {});
        QVERIFY(checked.problems.isEmpty());
        const PlanItem &toFixed = checked.items[0];
        // The panel index and the record's flag have opposite senses: fixed is 1 here and 0 in the
        // planned record below.
        QCOMPARE(toFixed.fields.dhcpIndex, 1);
        QCOMPARE(textField(toFixed.planned->nvrName), QStringLiteral("Office"));
        QCOMPARE(toFixed.planned->dhcp, quint8(0));
        QCOMPARE(UtilMethod::ipToString(toFixed.planned->netmask), QStringLiteral("255.255.0.0"));
        // Settings compared with themselves must hold. Changing only the gateway's last octet,
        // from 254 to 1, must be enough to break that, even though address and DHCP flag still
        // agree.
        QVERIFY(plannedSettingsHeld(*toFixed.planned, *toFixed.planned));
        TKelvaroReply otherGateway = *toFixed.planned;
        otherGateway.gateway[3] = 1;
        QVERIFY(!plannedSettingsHeld(*toFixed.planned, otherGateway));

        const PlanItem &toDhcp = checked.items[1];
        QCOMPARE(toDhcp.fields.dhcpIndex, 0);
        QCOMPARE(toDhcp.planned->dhcp, quint8(1));
        // The row left its address empty, so the 50 can only come from Lobby's own record.
        QCOMPARE(toDhcp.fields.texts[3], QStringLiteral("50")); // the panel shows its own
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its generated moc code has to be included after
// it. The main function runs the slots without a GUI.
QTEST_GUILESS_MAIN(TestPlanReader)
#include "test_plan_reader.moc"
