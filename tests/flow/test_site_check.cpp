/*
 * Checks the comparison of a planned site with the recorders a search found. One half feeds CSV
 * and JSON texts to readExpectedSite and compares the rows it reads or the error it gives; the
 * other passes planned and found recorders to checkSite and compares the state and the one-line
 * summary. Recorders are matched by MAC address, so the helpers found() and planned() build
 * matching pairs from the same last byte. The line has a fixed shape: state, counts, names, then a
 * single bar before the performance data.
 */
#include "flow/SiteCheck.h"

#include <QTest>

#include <cstring>

using namespace scoutrel;

namespace {

// Builds a search result on 10.77.0.ipLast, with the same mask and gateway that planned() asks
// for, so that by default the two agree. The name is copied at its own length and has to fit
// nvrName.
TKelvaroReply found(quint8 last, const QByteArray &name, quint8 ipLast = 50, quint8 dhcp = 0)
{
    TKelvaroReply r{};
    r.mac[5] = last;
    std::memcpy(r.nvrName, name.constData(), size_t(name.size()));
    const quint8 ip[4] = {10, 77, 0, ipLast};
    const quint8 mask[4] = {255, 255, 255, 0};
    const quint8 gateway[4] = {10, 77, 0, 1};
    std::memcpy(r.ip, ip, 4);
    std::memcpy(r.netmask, mask, 4);
    std::memcpy(r.gateway, gateway, 4);
    r.dhcp = dhcp;
    return r;
}

// Builds the planned counterpart. The last byte is written as two hex digits, so 10 becomes 0a,
// matching the text form of the MAC address.
ExpectedRecorder planned(quint8 last, const QString &name = QString(),
                         std::optional<bool> dhcp = false,
                         const QString &ip = QStringLiteral("10.77.0.50"))
{
    ExpectedRecorder row;
    row.mac = QStringLiteral("00:00:00:00:00:%1").arg(last, 2, 16, QLatin1Char('0'));
    row.name = name;
    row.dhcp = dhcp;
    // Comparing the optional with false holds only when it is set to false. An unset one, meaning
    // that nothing is planned, does not enter here, whereas testing !dhcp would be true for
    // exactly that case.
    if (dhcp == false) { // a fixed address planned; DHCP or nothing: no address
        row.ip = ip;
        row.netmask = QStringLiteral("255.255.255.0");
        row.gateway = QStringLiteral("10.77.0.1");
    }
    return row;
}

} // namespace

using Rows = QList<ExpectedRecorder>;
using Found = QList<TKelvaroReply>;

class TestSiteCheck : public QObject {
    Q_OBJECT
private slots:
    // An export, a plan edited in a spreadsheet, or a JSON export: what each row reads as.
    void readsPlansAndExports_data()
    {
        // The reader is given bytes and no file name, so it has to tell CSV from JSON by the
        // content. On an error the expected list holds the message alone: rows read before the
        // faulty one are not returned.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("rows"); // "mac name dhcp ip netmask gateway", or the error
        const QByteArray header = "name,ip,netmask,gateway,mac,model,version,dhcp,httpPort,"
                                  "interface,localAddress,note\r\n";
        QTest::newRow("the export's own CSV")
            << header + "Lobby,10.77.0.50,255.255.255.0,10.77.0.1,00:11:22:33:44:55,XRV-2000,1,0,"
                        "80,t0,10.77.0.1,\r\n"
            << QStringList{QStringLiteral(
                   "00:11:22:33:44:55 Lobby fixed 10.77.0.50 255.255.255.0 10.77.0.1")};
        // MAC addresses are brought to one form, 00-11 becoming 00:11, and an octet with a leading
        // zero is read as decimal: 060 becomes 60, not octal 48.
        QTest::newRow("a plan: a few columns in any order and case, LF, BOM, blank lines")
            << QByteArray(
                   "\xef\xbb\xbfMAC,DHCP,IP,Netmask,Gateway\n\n00-11-22-33-44-55,Fixed,10.77.0.060,"
                   "255.255.255.0,10.77.0.1\n00:11:22:33:44:66,yes,,,\n\n")
            << QStringList{
                   QStringLiteral("00:11:22:33:44:55  fixed 10.77.0.60 255.255.255.0 10.77.0.1"),
                   QStringLiteral("00:11:22:33:44:66  DHCP   ")};
        // A line break inside quotes belongs to the field and does not end the row; two quotes
        // inside stand for one.
        QTest::newRow("quoted fields, a quote and a line break in a name")
            << QByteArray("mac,name\r\n00:11:22:33:44:55,\"The \"\"big\"\"\r\none\"\r\n")
            << QStringList{QStringLiteral("00:11:22:33:44:55 The \"big\"\r\none -   ")};
        // Without a dhcp column the setting stays unset, shown as a dash, which is different from
        // fixed. The trailing blanks come from the empty ip, netmask and gateway.
        QTest::newRow("only MACs: nothing but presence is checked")
            << QByteArray("mac\n00:11:22:33:44:55\n")
            << QStringList{QStringLiteral("00:11:22:33:44:55  -   ")};
        // In JSON, dhcp may be a number or a boolean. An address given beside DHCP is read and
        // kept.
        QTest::newRow("a JSON export")
            << QByteArray("[{\"mac\": \"00:11:22:33:44:55\", \"name\": \"Lobby\", \"dhcp\": 1, "
                          "\"ip\": \"10.77.0.9\"},"
                          " {\"mac\": \"00:11:22:33:44:66\", \"dhcp\": false}]")
            << QStringList{QStringLiteral("00:11:22:33:44:55 Lobby DHCP 10.77.0.9  "),
                           QStringLiteral("00:11:22:33:44:66  fixed   ")};
        QTest::newRow("no mac column")
            << QByteArray("name,ip\nLobby,10.77.0.50\n")
            << QStringList{QStringLiteral("line 1: the header names no mac column")};
        QTest::newRow("a row without a MAC")
            << QByteArray("mac,name\n00:11:22:33:44:55,A\n,B\n")
            << QStringList{QStringLiteral("line 3: no MAC address")};
        QTest::newRow("a MAC twice")
            << QByteArray("mac\n\n00:11:22:33:44:55\n00:11:22:33:44:55\n")
            << QStringList{QStringLiteral("line 4: 00:11:22:33:44:55 again (first on line 3)")};
        QTest::newRow("no address")
            << QByteArray("mac,ip\n00:11:22:33:44:55,10.77.0.300\n")
            << QStringList{QStringLiteral("line 2: ip '10.77.0.300' is no IPv4 address")};
        QTest::newRow("a dhcp that is neither")
            << QByteArray("mac,dhcp\n00:11:22:33:44:55,maybe\n")
            << QStringList{QStringLiteral(
                   "line 2: dhcp is 'maybe', not 1 or 0 (yes/no, true/false, DHCP/Fixed)")};
        QTest::newRow("a quote not closed")
            << QByteArray("mac,name\n00:11:22:33:44:55,\"Lobby\n")
            << QStringList{QStringLiteral("line 2: a quoted field is not closed")};
        // A plan without recorders is an error, so an empty list cannot pass for a site where all
        // is well.
        QTest::newRow("a header alone")
            << QByteArray("mac,name\r\n") << QStringList{QStringLiteral("no recorder in it")};
        QTest::newRow("empty") << QByteArray() << QStringList{QStringLiteral("no header line")};
        QTest::newRow("JSON that is no array")
            << QByteArray("[1, 2") << QStringList{QStringLiteral("not JSON")};
    }
    void readsPlansAndExports()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, rows);
        const ExpectedSite site = readExpectedSite(content);
        QStringList got;
        if (!site.error.isEmpty())
            got << site.error;
        // Joins the six values with single blanks, so an empty one shows as two blanks in a row.
        // The call with several strings replaces all markers in one pass, so a percent sign in a
        // name would not be taken for a marker.
        for (const ExpectedRecorder &r : site.recorders)
            got << QStringLiteral("%1 %2 %3 %4 %5 %6")
                       .arg(r.mac, r.name,
                            !r.dhcp   ? QStringLiteral("-")
                            : *r.dhcp ? QStringLiteral("DHCP")
                                      : QStringLiteral("fixed"),
                            r.ip, r.netmask, r.gateway);
        // After "not JSON" the message may carry the parser's own wording, so this row is compared
        // by its beginning.
        if (rows.size() == 1 && rows.first().startsWith(QStringLiteral("not JSON")))
            QVERIFY2(got.size() == 1 && got.first().startsWith(rows.first()),
                     qPrintable(got.join(u'|')));
        else
            QCOMPARE(got, rows);
    }

    // The state that Nagios, Icinga and Zabbix read from the exit code, and the line they show.
    void states_data()
    {
        // States are the plugin exit codes: 0 is OK, 1 is warning, 2 is critical. An empty line in
        // a row means that its text is not compared.
        QTest::addColumn<Rows>("expected");
        QTest::addColumn<Found>("found");
        QTest::addColumn<int>("warning");
        QTest::addColumn<int>("critical");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("line");
        const Rows three{planned(1, QStringLiteral("Lobby")), planned(2),
                         planned(3, QStringLiteral("Yard"), true)};
        // The performance data reads value;warning;critical;minimum;maximum. Only missing has
        // thresholds, and the maximum is the number of planned recorders, 3 here.
        QTest::newRow("all there")
            << three << Found{found(1, "Lobby"), found(2, "Hall"), found(3, "Yard", 99, 1)} << 0
            << 0 << 0
            << QStringLiteral("SCOUTREL OK - 3 of 3 recorders found | found=3;;;0;3 "
                              "missing=0;0;0;0;3 off_plan=0;;;0;3");
        // Thresholds are exceeded, not reached: with both at 0, one missing recorder is already
        // more than the critical limit.
        QTest::newRow("one missing is critical by default")
            << three << Found{found(1, "Lobby"), found(3, "Yard", 99, 1)} << 0 << 0 << 2
            << QStringLiteral(
                   "SCOUTREL CRITICAL - 2 of 3 recorders found; missing: 00:00:00:00:00:02 | "
                   "found=2;;;0;3 missing=1;0;0;0;3 off_plan=0;;;0;3");
        // Two are missing: more than the warning limit of 1, but not more than the critical limit
        // of 2, so the state is warning.
        QTest::newRow("more missing than the warning allows")
            << three << Found{found(2, "Hall")} << 1 << 2 << 1
            << QStringLiteral(
                   "SCOUTREL WARNING - 1 of 3 recorders found; missing: Lobby (00:00:00:00:00:01), "
                   "Yard (00:00:00:00:00:03) | found=1;;;0;3 missing=2;1;2;0;3 off_plan=0;;;0;3");
        // One missing does not exceed the limit of 1, so the state stays OK, yet the line still
        // names the recorder.
        QTest::newRow("within the warning")
            << three << Found{found(1, "Lobby"), found(2, "Hall")} << 1 << 2 << 0
            << QStringLiteral("SCOUTREL OK - 2 of 3 recorders found; missing: Yard "
                              "(00:00:00:00:00:03) | found=2;;;0;3 missing=1;1;2;0;3 "
                              "off_plan=0;;;0;3");
        QTest::newRow("more missing than the critical allows")
            << three << Found{} << 0 << 2 << 2 << QString();
        // A name from the search when the file has none; DHCP planned takes any address.
        QTest::newRow("not on the planned settings is a warning")
            << three
            << Found{found(1, "Lobby", 61), found(2, "Hall", 50, 1), found(3, "Yard", 7, 1)} << 0
            << 0 << 1
            << QStringLiteral(
                   "SCOUTREL WARNING - 3 of 3 recorders found; not as planned: Lobby "
                   "(00:00:00:00:00:01): ip 10.77.0.61 instead of 10.77.0.50, Hall "
                   "(00:00:00:00:00:02): "
                   "DHCP instead of fixed | found=3;;;0;3 missing=0;0;0;0;3 off_plan=2;;;0;3");
        QTest::newRow("a planned DHCP recorder on a fixed address")
            << Rows{planned(3, QStringLiteral("Yard"), true)} << Found{found(3, "Yard", 50, 0)} << 0
            << 0 << 1
            << QStringLiteral(
                   "SCOUTREL WARNING - 1 of 1 recorders found; not as planned: Yard "
                   "(00:00:00:00:00:03): fixed instead of DHCP | found=1;;;0;1 missing=0;0;0;0;1 "
                   "off_plan=1;;;0;1");
        // The recorder found uses DHCP at another address, but with nothing planned for either
        // there is nothing to differ from.
        QTest::newRow("no settings planned: presence alone")
            << Rows{planned(1, QString(), std::nullopt)} << Found{found(1, "Lobby", 61, 1)} << 0
            << 0 << 0 << QString();
        // A '|' would start the performance data, a line break a second line.
        QTest::newRow("names cannot break the line")
            << Rows{planned(1, QStringLiteral("a|b\nc"))} << Found{} << 0 << 0 << 2
            << QStringLiteral("SCOUTREL CRITICAL - 0 of 1 recorders found; missing: a/b?c "
                              "(00:00:00:00:00:01) | "
                              "found=0;;;0;1 missing=1;0;0;0;1 off_plan=0;;;0;1");
    }
    void states()
    {
        QFETCH(Rows, expected);
        QFETCH(Found, found);
        QFETCH(int, warning);
        QFETCH(int, critical);
        QFETCH(int, state);
        QFETCH(QString, line);
        const CheckResult result = checkSite(expected, found, CheckThresholds{warning, critical});
        // The enum is compared as a number because that number is what the monitoring system
        // receives.
        QCOMPARE(int(result.state), state);
        if (!line.isEmpty())
            QCOMPARE(result.line, line);
        // These two checks run for every row, including those without an expected line: one line,
        // and exactly one bar.
        QVERIFY(!result.line.contains(u'\n'));
        QCOMPARE(result.line.count(u'|'), 1);
    }

    // The line names the first ten and counts the rest: 0a is the tenth of 25 recorders, which
    // leaves 15 more. The missing count itself still covers all 25.
    void longListsAreCounted()
    {
        Rows expected;
        for (quint8 i = 1; i <= 25; ++i)
            expected << planned(i);
        const CheckResult result = checkSite(expected, {}, {});
        QCOMPARE(result.missing, 25);
        QVERIFY2(result.line.contains(QStringLiteral("00:00:00:00:00:0a and 15 more |")),
                 qPrintable(result.line));
    }

    // A check that could not run has its own state and no performance data, so even the bar in its
    // message is replaced by a slash.
    void unknown()
    {
        const CheckResult result = unknownCheck(QStringLiteral("plan.csv: line 3: no MAC | x"));
        QCOMPARE(result.state, CheckState::Unknown);
        QCOMPARE(result.line, QStringLiteral("SCOUTREL UNKNOWN - plan.csv: line 3: no MAC / x"));
    }
};

QTEST_GUILESS_MAIN(TestSiteCheck)
#include "test_site_check.moc"
