#include "discovery/DeviceRecord.h"
#include "flow/LiveList.h"

#include <QTest>

#include <cstring>

using namespace scoutrel;

namespace {

// A recorder of the tests: "A" is MAC ...:0a, at 10.77.0.<n> with name as given.
struct Heard {
    char id;
    QByteArray name;
    quint8 lastOctet = 50;
};

TKelvaroReply record(const Heard &heard)
{
    TKelvaroReply r{};
    r.mac[5] = quint8(heard.id);
    std::memcpy(r.nvrName, heard.name.constData(), size_t(qMin<qsizetype>(heard.name.size(), 64)));
    std::memcpy(r.modelName, "XRV-2000", 8);
    const quint8 ip[4] = {10, 77, 0, heard.lastOctet};
    std::memcpy(r.ip, ip, 4);
    r.httpPort[0] = 80;
    return r;
}

QList<TKelvaroReply> pass(const QList<Heard> &heard)
{
    QList<TKelvaroReply> records;
    for (const Heard &h : heard)
        records << record(h);
    return records;
}

QByteArray mac(char id)
{
    QByteArray bytes(6, '\0');
    bytes[5] = id;
    return bytes;
}

// "appeared A", "changed A ip 10.77.0.50>10.77.0.61", "missing B", "back B".
QString describe(const LiveEvent &event)
{
    QString text = eventName(event.kind) + u' ' + QChar(char16_t(event.record.mac[5]));
    for (const FieldChange &change : event.changes)
        text += QStringLiteral(" %1 %2>%3")
                    .arg(change.key, change.before.toVariant().toString(),
                         change.after.toVariant().toString());
    return text;
}

const QDateTime kStart = QDateTime(QDate(2026, 1, 2), QTime(10, 0), Qt::UTC);

} // namespace

using Passes = QList<QList<Heard>>;
using Events = QList<QStringList>;

class TestLiveList : public QObject {
    Q_OBJECT
private slots:
    // Pass after pass, what each one reports.
    void eventsOfEachPass_data()
    {
        QTest::addColumn<Passes>("passes");
        QTest::addColumn<Events>("events");
        const Heard a{'A', "Lobby"};
        const Heard b{'B', "Yard"};
        QTest::newRow("appeared once, then quiet")
            << Passes{{a, b}, {b, a}, {a, b}}
            << Events{{QStringLiteral("appeared A"), QStringLiteral("appeared B")}, {}, {}};
        QTest::newRow("missing after two passes unheard, said once")
            << Passes{{a, b}, {a}, {a}, {a}}
            << Events{{QStringLiteral("appeared A"), QStringLiteral("appeared B")},
                      {},
                      {QStringLiteral("missing B")},
                      {}};
        QTest::newRow("one pass unheard is not missing")
            << Passes{{a}, {}, {a}, {}, {a}}
            << Events{{QStringLiteral("appeared A")}, {}, {}, {}, {}};
        QTest::newRow("back, and changed while away")
            << Passes{{a}, {}, {}, {Heard{'A', "Lobby", 61}}, {Heard{'A', "Lobby", 61}}}
            << Events{
                   {QStringLiteral("appeared A")},
                   {},
                   {QStringLiteral("missing A")},
                   {QStringLiteral("back A"), QStringLiteral("changed A ip 10.77.0.50>10.77.0.61")},
                   {}};
        QTest::newRow("every field that changed, before and after")
            << Passes{{a}, {Heard{'A', "Hall", 61}}}
            << Events{{QStringLiteral("appeared A")},
                      {QStringLiteral("changed A name Lobby>Hall ip 10.77.0.50>10.77.0.61")}};
        QTest::newRow("a second record of one MAC in a pass changes nothing")
            << Passes{{a}, {a, Heard{'A', "Other"}}} << Events{{QStringLiteral("appeared A")}, {}};
        QTest::newRow("appeared after others were missing")
            << Passes{{a}, {}, {}, {b}}
            << Events{{QStringLiteral("appeared A")},
                      {},
                      {QStringLiteral("missing A")},
                      {QStringLiteral("appeared B")}};
    }
    void eventsOfEachPass()
    {
        QFETCH(Passes, passes);
        QFETCH(Events, events);
        LiveList list;
        for (qsizetype i = 0; i < passes.size(); ++i) {
            QStringList got;
            for (const LiveEvent &event : list.takePass(pass(passes[i]), kStart.addSecs(10 * i)))
                got << describe(event);
            QCOMPARE(got, events[i]);
        }
        QCOMPARE(list.passes(), passes.size());
    }

    // What a window row shows: new until the user selects it, the changed cells for one pass,
    // back for one pass, and when it was last seen.
    void rowStateAcrossPasses()
    {
        LiveList list;
        list.takePass(pass({{'A', "Lobby"}, {'B', "Yard"}}), kStart);
        QVERIFY(list.row(mac('A'))->isNew);
        list.acknowledge(mac('A'));
        QVERIFY(!list.row(mac('A'))->isNew);
        QVERIFY(list.row(mac('B'))->isNew);

        list.takePass(pass({{'A', "Hall"}}), kStart.addSecs(10));
        const LiveRow *a = list.row(mac('A'));
        QCOMPARE(a->changes.size(), 1);
        QCOMPARE(a->changes[0].key, QStringLiteral("name"));
        QCOMPARE(a->changes[0].before.toString(), QStringLiteral("Lobby"));
        QCOMPARE(textField(a->record.nvrName), QStringLiteral("Hall"));
        QCOMPARE(list.row(mac('B'))->passesUnheard, 1);
        QVERIFY(!list.row(mac('B'))->isMissing());

        const QList<LiveEvent> third = list.takePass(pass({{'A', "Hall"}}), kStart.addSecs(20));
        QVERIFY(list.row(mac('A'))->changes.isEmpty());
        QVERIFY(list.row(mac('B'))->isMissing());
        QCOMPARE(third.size(), 1);
        QCOMPARE(third[0].lastSeen, kStart); // when B was last heard, not the pass's time
        QCOMPARE(third[0].time, kStart.addSecs(20));
        QCOMPARE(textField(third[0].record.nvrName), QStringLiteral("Yard"));

        list.takePass(pass({{'A', "Hall"}, {'B', "Yard"}}), kStart.addSecs(30));
        const LiveRow *b = list.row(mac('B'));
        QVERIFY(b->isBack && !b->isMissing());
        QCOMPARE(b->firstSeen, kStart);
        QCOMPARE(b->lastSeen, kStart.addSecs(30));
        list.takePass(pass({{'A', "Hall"}, {'B', "Yard"}}), kStart.addSecs(40));
        QVERIFY(!list.row(mac('B'))->isBack);
        // In the order first heard, whatever the passes' order.
        QCOMPARE(list.rows().size(), 2);
        QCOMPARE(list.rows()[0].record.mac[5], quint8('A'));
    }

    // A recorder that two interfaces reach may answer on either first: that is no change.
    void whereItAnsweredIsNoChange()
    {
        LiveList list;
        bool first = true;
        const OriginLookup originOf = [&first](const TKelvaroReply &) {
            return ReplyOrigin{first ? QStringLiteral("eth0") : QStringLiteral("wlan0"), {}, {}};
        };
        list.takePass(pass({{'A', "Lobby"}}), kStart, originOf);
        first = false;
        QVERIFY(list.takePass(pass({{'A', "Lobby"}}), kStart.addSecs(10), originOf).isEmpty());
        QCOMPARE(list.row(mac('A'))->origin->interfaceName, QStringLiteral("wlan0"));
    }

    // A flood brings a new MAC with every reply: the list keeps its limit, dropping the rows
    // missing longest first, then the newest.
    void rowLimit()
    {
        LiveList list(3);
        list.takePass(pass({{'A', ""}, {'B', ""}}), kStart);
        list.takePass(pass({{'C', ""}}), kStart.addSecs(10));
        list.takePass(pass({{'C', ""}}), kStart.addSecs(20)); // A and B missing
        list.takePass(pass({{'C', ""}, {'D', ""}}), kStart.addSecs(30));
        // Four rows for three places: A and B were last seen together, A first in the pass.
        QCOMPARE(list.rows().size(), 3);
        QVERIFY(!list.row(mac('A')));
        QVERIFY(list.row(mac('B')) && list.row(mac('C')) && list.row(mac('D')));
        list.takePass(pass({{'B', ""}, {'C', ""}, {'D', ""}, {'E', ""}, {'F', ""}}),
                      kStart.addSecs(40));
        QCOMPARE(list.rows().size(), 3);
        QVERIFY(list.row(mac('B')) && list.row(mac('C')) && list.row(mac('D')));
        QCOMPARE(list.rowsDropped(), 3);
        // The index follows the rows that stayed.
        QCOMPARE(list.row(mac('D'))->record.mac[5], quint8('D'));
    }
};

QTEST_GUILESS_MAIN(TestLiveList)
#include "test_live_list.moc"
