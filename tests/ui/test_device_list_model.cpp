/*
 * Builds recorder replies by hand and checks what the list model makes of them: cell texts, row
 * order, sort keys and column headers. Two tests call cellText() directly, without a model; the
 * rest go through a model and read it back with data() or headerData(). Calling setRecords() again
 * on one model is the central case, since row order, held rows and the cloud status are carried
 * from one list to the next by MAC. Origins are not carried over: they come with the call that
 * sets the list.
 */
#include "MarkedTexts.h"
#include "support/HMLocalization.h"
#include "ui/DeviceListModel.h"

#include <QSignalSpy>
#include <QtTest>

#include <cstring>

namespace {

// Gives a reply with a name, an address and a fixed netmask and gateway. The MAC stays all zero,
// so a test that depends on a recorder's identity has to set it.
TKelvaroReply record(const char *name, std::initializer_list<quint8> ip)
{
    TKelvaroReply r;
    // Fields a test leaves alone must read as zero: cellText() copies "XRV-4000" as 8 bytes
    // without a NUL, and the zeros after it end the text.
    std::memset(&r, 0, sizeof r);
    // strncpy pads a short name with NULs up to the field's end, but adds no NUL to a name that
    // fills all 64 bytes.
    std::strncpy(r.nvrName, name, sizeof r.nvrName);
    std::copy(ip.begin(), ip.end(), r.ip);
    const quint8 mask[4] = {255, 255, 0, 0};
    const quint8 gateway[4] = {192, 168, 0, 254};
    std::memcpy(r.netmask, mask, 4);
    std::memcpy(r.gateway, gateway, 4);
    return r;
}

} // namespace

// The list's cells by column identifier, the name field's edge, and the empty cells while a
// search runs.
class TestDeviceListModel : public QObject {
    Q_OBJECT

private slots:
    void cellText_data()
    {
        // The column names and types here must match the QFETCH lines in cellText(), which runs
        // once for each row below.
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("text");
        QTest::newRow("0: name") << "0"
                                 << "Lobby";
        QTest::newRow("1: address") << "1"
                                    << "10.0.0.255";
        QTest::newRow("2: netmask") << "2"
                                    << "255.255.0.0";
        QTest::newRow("3: gateway") << "3"
                                    << "192.168.0.254";
        QTest::newRow("4: MAC") << "4"
                                << "00:1a:22:33:44:ff";
        QTest::newRow("5: model") << "5"
                                  << "XRV-4000";
        QTest::newRow("6: protocol version") << "6"
                                             << "1.5";
        QTest::newRow("7: addressing") << "7"
                                       << "DHCP";
        QTest::newRow("8: HTTP port") << "8"
                                      << "8080";
        // The record supplies cells 0 to 8. The static function sees the record alone, so from "9"
        // on it gives an empty text, although the model has 12 columns.
        QTest::newRow("9: the interface, not in the record") << "9"
                                                             << "";
        QTest::newRow("10") << "10"
                            << "";
        // Identifiers are compared as text, not as numbers: "04" has the value 4 but gives an
        // empty cell, not the MAC.
        QTest::newRow("04") << "04"
                            << "";
        QTest::newRow("empty identifier") << ""
                                          << "";
        QTest::newRow("name of a column") << "Name"
                                          << "";
    }
    void cellText()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, text);
        TKelvaroReply r = record("Lobby", {10, 0, 0, 255});
        const quint8 mac[6] = {0x00, 0x1a, 0x22, 0x33, 0x44, 0xff};
        std::memcpy(r.mac, mac, 6);
        std::memcpy(r.modelName, "XRV-4000", 8);
        r.head[18] = 3; // version 1.5
        r.dhcp = 1;
        // The low byte comes first: 0x90 + 0x1F * 256 = 144 + 7936 = 8080.
        r.httpPort[0] = 0x90; // 8080, little-endian
        r.httpPort[1] = 0x1F;
        // The language belongs to a shared instance, so it is set here rather than relying on
        // whatever was in force before.
        HMLocalization::sharedInstance()->setLanguage(QStringLiteral("en"));
        QCOMPARE(scoutrel::DeviceListModel::cellText(r, identifier), text);
    }

    // The field's size has to bound the name, as there may be no NUL to stop at: 64 times N is
    // expected, and an X as a 65th character would mean that the reading ran on into the address.
    void nameFillingItsWholeField()
    {
        TKelvaroReply r = record("", {1, 2, 3, 4});
        std::memset(r.nvrName, 'N', sizeof r.nvrName); // no NUL anywhere in the field
        r.ip[0] = 'X';                                 // the byte after it is not read as text
        QCOMPARE(scoutrel::DeviceListModel::cellText(r, QStringLiteral("0")), QString(64, u'N'));
    }

    void cellsAreEmptyWhileSearching()
    {
        scoutrel::DeviceListModel model;
        // Both records have the same all-zero MAC and still take a row each: equal MACs are not
        // merged.
        model.setRecords({record("A", {10, 0, 0, 1}), record("B", {10, 0, 0, 2})});
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.columnCount(), 12);
        QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("10.0.0.2"));
        // The spy is made after setRecords(), so that it counts the change made by setSearching()
        // alone.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setSearching(true);
        QCOMPARE(changed.count(), 1); // the view redraws the cells empty
        // The cell holds an invalid QVariant, not an empty string. The records themselves are
        // kept, as the name is back once the search ends.
        QVERIFY(!model.index(1, 1).data().isValid());
        QVERIFY(!model.index(0, 0).data().isValid());
        model.setSearching(false);
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("A"));
        // Row 2 is one past the last, so index() gives an invalid index and data() an invalid
        // value.
        QVERIFY(!model.index(2, 0).data().isValid());
    }

    // Rows keep their places across searches: recorders seen before in their old order,
    // newcomers after them as they answered.
    void keepOrder_byMacAcrossSearches()
    {
        auto withMac = [](const char *name, quint8 last) {
            TKelvaroReply r = record(name, {10, 0, 0, last});
            r.mac[5] = last;
            return r;
        };
        scoutrel::DeviceListModel model;
        model.setRecords({withMac("A", 1), withMac("B", 2), withMac("C", 3)});
        model.setRecords({}); // a pass under way empties the list; the order stays known
        // The answers come as D, C, A. A and C take their old order, B did not answer and drops
        // out, and the newcomer D goes last: A, C, D.
        model.setRecords({withMac("D", 4), withMac("C", 3), withMac("A", 1)});
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names << model.index(row, 0).data().toString();
        QCOMPARE(names,
                 (QStringList{QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("D")}));
    }

    // A list set again changes the rows that stay in place, rather than resetting the model:
    // a row held (as the selection holds it) stays on its recorder, whose record is the new
    // one, while rows go and come around it. The Cloud column stays with the recorder.
    void setAgain_keepsTheRowsThatStay()
    {
        auto withMac = [](const char *name, quint8 last) {
            TKelvaroReply r = record(name, {10, 0, 0, last});
            r.mac[5] = last;
            return r;
        };
        scoutrel::DeviceListModel model;
        model.setRecords({withMac("A", 1), withMac("B", 2), withMac("C", 3)});
        model.setCloudStatus(withMac("C", 3), QStringLiteral("on"));
        // A persistent index follows its row through inserts and removals but is lost in a model
        // reset, so it shows which of the two setRecords() did.
        const QPersistentModelIndex held = model.index(2, 0);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // MAC 3 comes back under a new name, which tells the row's identity (the MAC) from its
        // content (the new record).
        model.setRecords({withMac("D", 4), withMac("C2", 3), withMac("A", 1)});
        QCOMPARE(resets.size(), 0);
        QVERIFY(held.isValid());
        // C was in row 2; with B gone from row 1 it moves up to row 1, and D is added below it.
        QCOMPARE(held.row(), 1);
        QCOMPARE(held.data().toString(), QStringLiteral("C2"));
        // Asked with the old name "C" although the row now reads "C2": the name plays no part in
        // finding the status.
        QCOMPARE(model.cloudStatusOf(withMac("C", 3)), QStringLiteral("on"));
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names << model.index(row, 0).data().toString();
        QCOMPARE(names,
                 (QStringList{QStringLiteral("A"), QStringLiteral("C2"), QStringLiteral("D")}));
        // With an empty list the held row is removed as well, and its persistent index becomes
        // invalid.
        model.setRecords({});
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!held.isValid());
    }

    // The interface column shows where each recorder answered, by MAC, and nothing for a
    // recorder of unknown origin or a list set without origins.
    void interfaceColumn()
    {
        TKelvaroReply a = record("A", {10, 77, 0, 1});
        a.mac[5] = 1;
        TKelvaroReply b = record("B", {10, 78, 0, 1});
        b.mac[5] = 2;
        TKelvaroReply c = record("C", {10, 78, 0, 2});
        c.mac[5] = 3;
        // The model asks this for a record's origin. nullopt stands for an unknown origin, which
        // must give an empty cell rather than the interface of a neighbouring row.
        const scoutrel::OriginLookup originOf =
            [](const TKelvaroReply &r) -> std::optional<scoutrel::ReplyOrigin> {
            if (r.mac[5] == 3)
                return std::nullopt;
            return scoutrel::ReplyOrigin{
                r.mac[5] == 1 ? QStringLiteral("eth0") : QStringLiteral("Wlan0"), {}, {}};
        };
        scoutrel::DeviceListModel model;
        model.setRecords({a, b, c}, originOf);
        const int column = scoutrel::DeviceListModel::kInterface;
        QCOMPARE(model.index(0, column).data().toString(), QStringLiteral("eth0"));
        QCOMPARE(model.index(1, column).data().toString(), QStringLiteral("Wlan0"));
        QCOMPARE(model.index(2, column).data().toString(), QString());
        // The sort key is in lower case while the cell keeps "Wlan0", so that sorting by interface
        // ignores case.
        QCOMPARE(model.index(1, column).data(scoutrel::DeviceListModel::kSortRole).toString(),
                 QStringLiteral("wlan0"));
        // The same recorder had "eth0" a moment ago. Without a lookup the cell is empty, so an old
        // origin does not outlive the list it came with.
        model.setRecords({a});
        QCOMPARE(model.index(0, column).data().toString(), QString());
    }

    void sortKeysAreNumbersForAddresses()
    {
        scoutrel::DeviceListModel model;
        model.setRecords({record("B", {10, 77, 0, 10}), record("a", {10, 77, 0, 9})});
        const int role = scoutrel::DeviceListModel::kSortRole;
        QVERIFY(model.index(1, 1).data(role).toULongLong() <
                model.index(0, 1).data(role).toULongLong());
        QCOMPARE(model.index(1, 0).data(role).toString(), QStringLiteral("a"));
    }

    void headersFromTheTextTable()
    {
        // The keys stand in column order, 0 to 3, because the loop uses the column number as the
        // index into this list.
        const QStringList keys{QStringLiteral("Column Name"), QStringLiteral("Column IP Address"),
                               QStringLiteral("Column Netmask"), QStringLiteral("Column Gateway")};
        scoutrel::test::loadMarkedTexts(keys);
        scoutrel::DeviceListModel model;
        for (int column = 0; column < 4; ++column)
            QCOMPARE(model.headerData(column, Qt::Horizontal).toString(),
                     scoutrel::test::marked(keys[column]));
    }
};

// Q_OBJECT is used in a .cpp here, so the moc output has to be included at the end, after the
// class is complete.
QTEST_MAIN(TestDeviceListModel)
#include "test_device_list_model.moc"
