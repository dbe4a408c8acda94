/*
 * Checks the two export formats, CSV and JSON, on records built by hand. Most tests export through
 * recordsToCsv or recordsToJson and read the output back, as raw bytes for CSV and through
 * QJsonDocument for JSON. What a record does not hold itself comes from outside: lookups supply
 * its origin and its note, and a list of marks says where it stands on the network. Any of these
 * may be left out, and the tests fix what the columns then contain.
 */
#include "flow/RecordExport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <cstring>

using namespace scoutrel;

namespace {

TKelvaroReply named(const QByteArray &name, const QByteArray &model = "XRV-2000")
{
    TKelvaroReply r{};
    std::memcpy(r.nvrName, name.constData(), size_t(qMin<qsizetype>(name.size(), 64)));
    std::memcpy(r.modelName, model.constData(), size_t(qMin<qsizetype>(model.size(), 32)));
    const quint8 ip[4] = {10, 77, 0, 50};
    std::memcpy(r.ip, ip, 4);
    r.httpPort[0] = 80;
    r.head[18] = 3;
    return r;
}

} // namespace

// The list for other tools: the keys of scoutrel-cli search --json, and CSV that a spreadsheet
// reads as text, whatever a recorder calls itself.
class TestRecordExport : public QObject {
    Q_OBJECT
private slots:
    // Two rules work together. A field with a comma, a quote or a line break is put in quotes,
    // with inner quotes doubled; a field that starts with =, +, - or @ gets an apostrophe in
    // front, so that a spreadsheet takes it as text.
    void csvFieldsAreQuotedAndNeverFormulas_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain") << QByteArray("Lobby") << QByteArray("Lobby");
        QTest::newRow("comma") << QByteArray("Lobby, east") << QByteArray("\"Lobby, east\"");
        QTest::newRow("quote") << QByteArray("The \"big\" one")
                               << QByteArray("\"The \"\"big\"\" one\"");
        QTest::newRow("line break") << QByteArray("a\nb") << QByteArray("\"a\nb\"");
        // Both rules apply: the apostrophe goes before the equals sign, and the inner quotes then
        // cause the whole field to be quoted, apostrophe included.
        QTest::newRow("formula") << QByteArray("=HYPERLINK(\"x\")")
                                 << QByteArray("\"'=HYPERLINK(\"\"x\"\")\"");
        QTest::newRow("plus") << QByteArray("+1") << QByteArray("'+1");
        QTest::newRow("minus") << QByteArray("-1") << QByteArray("'-1");
        QTest::newRow("at") << QByteArray("@SUM(1)") << QByteArray("'@SUM(1)");
        QTest::newRow("UTF-8") << QByteArray("Kell\xc3\xa4r") << QByteArray("Kell\xc3\xa4r");
    }
    void csvFieldsAreQuotedAndNeverFormulas()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, field);
        const QByteArray csv = recordsToCsv({named(name)});
        // The column order is fixed here because other tools may read the columns by position.
        QVERIFY(csv.startsWith("name,ip,netmask,gateway,mac,model,version,dhcp,httpPort,interface,"
                               "localAddress,reached,onLocalNetwork,sharedAddress,note\r\n"));
        // Takes everything after the first CRLF rather than splitting into lines, since a quoted
        // name such as a, line feed, b contains a line break of its own.
        const QByteArray row = csv.mid(csv.indexOf("\r\n") + 2);
        // With no origin and no marks given, interface and localAddress are empty, reached is
        // broadcast, and a record alone on its address counts as local and not shared.
        QCOMPARE(row, field + ",10.77.0.50,0.0.0.0,0.0.0.0,00:00:00:00:00:00,XRV-2000,1.5,0,80,,,"
                              "broadcast,true,false,\r\n");
        // The user's note is guarded the same way: a spreadsheet runs nobody's formula.
        const NoteLookup noteOf = [&name](const TKelvaroReply &) {
            return QString::fromUtf8(name);
        };
        // The note is the last column, so the same expected field now has to appear at the end of
        // the row, guarded exactly like the name.
        const QByteArray noted = recordsToCsv({named("Lobby")}, {}, noteOf);
        QVERIFY2(noted.endsWith(",80,,,broadcast,true,false," + field + "\r\n"), noted.constData());
    }

    void jsonHasTheSearchKeys()
    {
        const QJsonObject object =
            QJsonDocument::fromJson(recordsToJson({named("Lobby")})).array().first().toObject();
        // QJsonObject::keys() returns its keys sorted, so the expected list is sorted too before
        // the two are compared.
        QStringList keys = recordKeys();
        keys.sort();
        QCOMPARE(object.keys(), keys);
        QCOMPARE(object.value(QStringLiteral("version")).toString(), QStringLiteral("1.5"));
        QCOMPARE(object.value(QStringLiteral("httpPort")).toInt(), 80);
        QCOMPARE(object.value(QStringLiteral("interface")).toString(), QString());
        QCOMPARE(object.value(QStringLiteral("localAddress")).toString(), QString());
        // toString() gives an empty text for null as well; this check makes sure that a missing
        // note is written as a string.
        QVERIFY(object.value(QStringLiteral("note")).isString());
        QCOMPARE(object.value(QStringLiteral("note")).toString(), QString());
    }

    // Objects of other keys (search --known adds seen and lastSeen): booleans as words, an
    // absent or null value as an empty field, numbers as integers.
    void objectsOfAnyKeys()
    {
        // The second object has no dhcp at all and a null lastSeen. Both end as empty fields, so
        // the row keeps its four columns.
        const QList<QJsonObject> objects{
            {{QStringLiteral("mac"), QStringLiteral("00:11:22:33:44:55")},
             {QStringLiteral("seen"), false},
             {QStringLiteral("lastSeen"), QStringLiteral("2026-01-02T10:00:00+01:00")},
             {QStringLiteral("dhcp"), 1}},
            {{QStringLiteral("mac"), QStringLiteral("00:11:22:33:44:56")},
             {QStringLiteral("seen"), true},
             {QStringLiteral("lastSeen"), QJsonValue()}},
        };
        // The columns follow the key list passed in, not the order inside the objects. The number
        // 1 must come out as 1, although JSON values hold numbers as doubles.
        QCOMPARE(objectsToCsv(objects, {QStringLiteral("mac"), QStringLiteral("dhcp"),
                                        QStringLiteral("seen"), QStringLiteral("lastSeen")}),
                 QByteArray("mac,dhcp,seen,lastSeen\r\n"
                            "00:11:22:33:44:55,1,false,2026-01-02T10:00:00+01:00\r\n"
                            "00:11:22:33:44:56,,true,\r\n"));
        QCOMPARE(QJsonDocument::fromJson(objectsToJson(objects)).array().size(), 2);
        QCOMPARE(QJsonDocument::fromJson(objectsToJson({})).array().size(), 0);
    }

    // Each record with the interface it answered on; a record of unknown origin gets empty
    // texts, never another record's.
    void whereEachRecorderAnswered()
    {
        TKelvaroReply lobby = named("Lobby");
        lobby.mac[5] = 1;
        TKelvaroReply yard = named("Yard");
        yard.mac[5] = 2;
        // Knows just the record whose MAC address ends in 1. For the other it returns nullopt, the
        // case of an unknown origin.
        const OriginLookup originOf = [](const TKelvaroReply &r) -> std::optional<ReplyOrigin> {
            if (r.mac[5] != 1)
                return std::nullopt;
            return ReplyOrigin{QStringLiteral("eth1"), QHostAddress(QStringLiteral("192.168.7.2")),
                               QHostAddress(QStringLiteral("192.168.7.50"))};
        };
        const QJsonArray array =
            QJsonDocument::fromJson(recordsToJson({lobby, yard}, originOf)).array();
        QCOMPARE(array.size(), 2);
        QCOMPARE(array[0].toObject().value(QStringLiteral("interface")).toString(),
                 QStringLiteral("eth1"));
        QCOMPARE(array[0].toObject().value(QStringLiteral("localAddress")).toString(),
                 QStringLiteral("192.168.7.2"));
        QCOMPARE(array[1].toObject().value(QStringLiteral("interface")).toString(), QString());
        QCOMPARE(array[1].toObject().value(QStringLiteral("localAddress")).toString(), QString());
        // Row 0 is the header. Splitting at the line feed leaves the carriage return at the end of
        // each row, and it works here because neither name contains a line break.
        const QList<QByteArray> rows = recordsToCsv({lobby, yard}, originOf).split('\n');
        QVERIFY2(rows[1].endsWith(",80,eth1,192.168.7.2,broadcast,true,true,\r"),
                 rows[1].constData());
        QVERIFY2(rows[2].endsWith(",80,,,broadcast,true,true,\r"), rows[2].constData());
    }

    // How each was reached comes from its origin, where it stands from the marks given; with
    // none given, two recorders on one address are still told (both made at 10.77.0.50 here).
    void reachAndMarks()
    {
        TKelvaroReply near = named("Near");
        near.mac[5] = 1;
        TKelvaroReply far = named("Far");
        far.mac[5] = 2;
        far.ip[1] = 78;
        const OriginLookup originOf = [](const TKelvaroReply &r) -> std::optional<ReplyOrigin> {
            ReplyOrigin origin{QStringLiteral("eth1"), QHostAddress(QStringLiteral("10.77.0.1")),
                               QHostAddress(QStringLiteral("10.78.0.50"))};
            // The first record's origin keeps the default for reached, which the export writes as
            // broadcast.
            if (r.mac[5] == 2)
                origin.reached = ReplyOrigin::Reach::Unicast;
            return origin;
        };
        const QList<RecordMarks> marks{{true, false, false}, {false, true, true}};
        const QJsonArray array =
            QJsonDocument::fromJson(recordsToJson({near, far}, originOf, {}, marks)).array();
        QCOMPARE(array[0].toObject().value(QStringLiteral("reached")).toString(),
                 QStringLiteral("broadcast"));
        QCOMPARE(array[0].toObject().value(QStringLiteral("onLocalNetwork")), QJsonValue(true));
        QCOMPARE(array[0].toObject().value(QStringLiteral("sharedAddress")), QJsonValue(false));
        QCOMPARE(array[1].toObject().value(QStringLiteral("reached")).toString(),
                 QStringLiteral("unicast"));
        QCOMPARE(array[1].toObject().value(QStringLiteral("onLocalNetwork")), QJsonValue(false));
        QCOMPARE(array[1].toObject().value(QStringLiteral("sharedAddress")), QJsonValue(true));
        QVERIFY(
            recordsToCsv({near, far}, originOf, {}, marks).endsWith(",unicast,false,true,\r\n"));

        TKelvaroReply twin = named("Twin");
        twin.mac[5] = 3;
        const QJsonArray made = QJsonDocument::fromJson(recordsToJson({near, far, twin})).array();
        QCOMPARE(made[0].toObject().value(QStringLiteral("sharedAddress")), QJsonValue(true));
        QCOMPARE(made[1].toObject().value(QStringLiteral("sharedAddress")), QJsonValue(false));
        QCOMPARE(made[2].toObject().value(QStringLiteral("sharedAddress")), QJsonValue(true));
    }
};

QTEST_GUILESS_MAIN(TestRecordExport)
#include "test_record_export.moc"
