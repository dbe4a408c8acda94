/*
 * Checks, without any network, how raw search replies become records and how fields are read back
 * out of them. The data functions list cases as rows, and Qt Test runs the test of the same name
 * once for each row. Most tests build a datagram or a zeroed record, pass it to the functions
 * under test and compare bytes or values. The helpers at the top serve both reply layouts, so one
 * table can cover the version 1 and version 1.5 readers. Offsets and sizes written as numbers
 * follow the wire layout: a 22-byte header, an 8-byte time stamp in version 1.5 only, then the
 * device body.
 */
#include "discovery/DeviceRecord.h"
#include "discovery/Protocol.h"
#include "support/UtilMethod.h"

#include <QTest>

#include <cstring>
#include <memory>
#include <vector>

using namespace scoutrel;

// Lets the type be a test data column; an empty optional there means the datagram is too short to
// hold the field.
Q_DECLARE_METATYPE(std::optional<quint16>)

namespace {

// A datagram in a heap block of exactly its own size, so that the sanitizer build catches
// any read past its end (a QByteArray would hide one behind its terminator and capacity).
class ExactDatagram {
public:
    // An empty datagram still gets a one-byte block, but m_size stays 0, so its view is empty too.
    explicit ExactDatagram(const QByteArray &bytes)
        : m_size(bytes.size()), m_data(new char[size_t(qMax<qsizetype>(m_size, 1))])
    {
        if (m_size > 0)
            std::memcpy(m_data.get(), bytes.constData(), size_t(m_size));
    }
    // The view borrows the block and is valid only while this object lives. With a temporary
    // ExactDatagram that is the end of the full expression, so a record made from it must hold its
    // own copy of the bytes.
    QByteArrayView view() const { return QByteArrayView(m_data.get(), m_size); }

private:
    // Must stay declared before m_data: members are initialised in this order, and the allocation
    // reads m_size.
    qsizetype m_size;
    std::unique_ptr<char[]> m_data;
};

// Every byte differs from its neighbours and none is zero, so a misplaced copy shows.
QByteArray patternedDatagram(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The values run from 1 to 251 and repeat only after 251 bytes: index 0 gives 4, index 1 gives
    // 11, and index 36 wraps to 5. A copy that is off by the 8 bytes of the time stamp therefore
    // differs at each position.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) % 251 + 1);
    return bytes;
}

// Copies the record's raw memory, so tests can compare whole layouts by offset instead of field by
// field.
QByteArray recordBytes(const TKelvaroReply &record)
{
    return QByteArray(reinterpret_cast<const char *>(&record), sizeof record);
}

// Text fields a test leaves alone read as empty, and no stray stack bytes can affect a match.
TKelvaroReply zeroRecord()
{
    TKelvaroReply record;
    std::memset(&record, 0, sizeof record);
    return record;
}

// Says which reader takes the datagram. The choice does not depend on the datagram's length or its
// version byte, which lets tests combine them freely.
enum class Socket { V1, V15 };

std::optional<TKelvaroReply> recordFrom(Socket socket, QByteArrayView datagram)
{
    return socket == Socket::V1 ? recordFromV1Reply(datagram) : recordFromV15Reply(datagram);
}

// The datagram offset of a record field: the version 1 reply lacks the 8-byte time stamp.
qsizetype datagramOffset(Socket socket, qsizetype recordOffset)
{
    // Holds only for fields behind the time stamp, at record offset 30 or more: modelName, at 158
    // in the record, is at 150 in a version 1 reply. Header offsets, below 22, are the same in
    // both forms and must not go through here.
    return socket == Socket::V1 ? recordOffset - 8 : recordOffset;
}

} // namespace

// Stands outside the unnamed namespace because the macro specialises a Qt template, which has to
// be done at global scope.
Q_DECLARE_METATYPE(Socket)

class TestDeviceRecord : public QObject {
    Q_OBJECT
private slots:
    void searchRequests_matchTheWireBytes_data();
    void searchRequests_matchTheWireBytes();
    void v1Reply_bodyMovesPastTheTimeStamp_data();
    void v1Reply_bodyMovesPastTheTimeStamp();
    void v15Reply_isCopiedWhole_data();
    void v15Reply_isCopiedWhole();
    void shortReply_givesNoRecord_data();
    void shortReply_givesNoRecord();
    void textField_endsAtNulOrFieldEnd_data();
    void textField_endsAtNulOrFieldEnd();
    void versionTest_onlyByte3IsVersion15_data();
    void versionTest_onlyByte3IsVersion15();
    void httpPort_isLittleEndian_data();
    void httpPort_isLittleEndian();
    void modelFilter_matchesWithinTheNameOnly_data();
    void modelFilter_matchesWithinTheNameOnly();
    void replyReaders_readOnlyWhatIsThere_data();
    void replyReaders_readOnlyWhatIsThere();
};

void TestDeviceRecord::searchRequests_matchTheWireBytes_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");
    // fromHex skips the spaces, which only group the fields. This request is the 22-byte header
    // alone, with the version byte at offset 18; the 1.5 request has 3 there and 8 more bytes, 30
    // in all.
    QTest::newRow("version 1") << searchRequestV1()
                               << QByteArray::fromHex(
                                      "FDFD 0000 A100 FFFFFFFFFFFF 00000000 0000 01 00 "
                                      "0000");
    QTest::newRow("version 1.5") << searchRequestV15()
                                 << QByteArray::fromHex(
                                        "FDFD 0000 A100 FFFFFFFFFFFF 00000000 0000 03 00 "
                                        "0000 FF0F0F0F00000F00");
}

void TestDeviceRecord::searchRequests_matchTheWireBytes()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    QCOMPARE(request.toHex(' '), expected.toHex(' '));
}

void TestDeviceRecord::v1Reply_bodyMovesPastTheTimeStamp_data()
{
    QTest::addColumn<int>("extra");
    QTest::newRow("exactly 334 bytes") << 0;
    QTest::newRow("one byte more") << 1;
    // As long as a version 1.5 reply, yet it must still be read in the version 1 layout, with the
    // last 8 bytes ignored.
    QTest::newRow("a 342-byte datagram") << 8;
    QTest::newRow("much longer") << 700;
}

void TestDeviceRecord::v1Reply_bodyMovesPastTheTimeStamp()
{
    QFETCH(int, extra);
    const QByteArray datagram = patternedDatagram(kSearchReplySizeV1 + extra);
    const auto record = recordFromV1Reply(ExactDatagram(datagram).view());
    QVERIFY(record);

    const QByteArray bytes = recordBytes(*record);
    // The record is checked in three parts: the header stays in place, the 8 stamp bytes are zero,
    // and the body from datagram offset 22 lands at 30.
    QCOMPARE(bytes.left(22), datagram.left(22));
    QCOMPARE(bytes.mid(22, 8), QByteArray(8, '\0'));
    QCOMPARE(bytes.mid(30), datagram.mid(22, kDeviceInfoSize));
    // The length is given because the pattern has no NUL to stop at. Datagram offset 150 plus the
    // 8 inserted bytes is the field's place in the record, 158.
    QCOMPARE(QByteArray(record->modelName, sizeof record->modelName), datagram.mid(150, 32));
}

void TestDeviceRecord::v15Reply_isCopiedWhole_data()
{
    QTest::addColumn<int>("extra");
    QTest::newRow("exactly 342 bytes") << 0;
    QTest::newRow("one byte more") << 1;
    QTest::newRow("much longer") << 700;
}

void TestDeviceRecord::v15Reply_isCopiedWhole()
{
    QFETCH(int, extra);
    const QByteArray datagram = patternedDatagram(kSearchReplySizeV15 + extra);
    const auto record = recordFromV15Reply(ExactDatagram(datagram).view());
    QVERIFY(record);
    // Also fails if the struct gains padding or a field, since its size must equal the 342 bytes
    // of the reply.
    QCOMPARE(recordBytes(*record), datagram.left(kSearchReplySizeV15));
}

void TestDeviceRecord::shortReply_givesNoRecord_data()
{
    QTest::addColumn<Socket>("socket");
    QTest::addColumn<int>("size");
    QTest::newRow("v1 empty") << Socket::V1 << 0;
    QTest::newRow("v1 a partial header") << Socket::V1 << 21;
    QTest::newRow("v1 a header alone") << Socket::V1 << 22;
    QTest::newRow("v1 one byte short") << Socket::V1 << 333;
    QTest::newRow("v1.5 empty") << Socket::V15 << 0;
    // A complete version 1 reply is 8 bytes too short for this reader and must not be accepted as
    // a partial record.
    QTest::newRow("v1.5 a version 1 reply") << Socket::V15 << 334;
    QTest::newRow("v1.5 one byte short") << Socket::V15 << 341;
}

void TestDeviceRecord::shortReply_givesNoRecord()
{
    QFETCH(Socket, socket);
    QFETCH(int, size);
    // Run under the sanitizers, this also proves nothing past the datagram is read.
    QVERIFY(!recordFrom(socket, ExactDatagram(patternedDatagram(size)).view()));
}

void TestDeviceRecord::textField_endsAtNulOrFieldEnd_data()
{
    QTest::addColumn<QByteArray>("field"); // the whole 64-byte nvrName
    QTest::addColumn<QString>("expected");
    const QByteArray full(64, 'N');
    QTest::newRow("fills the field, no NUL") << full << QString(64, u'N');
    QTest::newRow("NUL-padded") << QByteArray("NVR-Lobby").leftJustified(64, '\0')
                                << QStringLiteral("NVR-Lobby");
    // The explicit length 5 keeps the bytes behind the NUL, where the constructor would otherwise
    // stop.
    QTest::newRow("text after the first NUL is not read")
        << QByteArray("ab\0cd", 5).leftJustified(64, '\0') << QStringLiteral("ab");
    QTest::newRow("empty") << QByteArray(64, '\0') << QString();
    // The literal is split because a hex escape takes in all hex digits that follow, and the c of
    // "che" is one.
    QTest::newRow("UTF-8") << QByteArray("K\xC3\xBC"
                                         "che")
                                  .leftJustified(64, '\0')
                           << QString::fromUtf8("K\xC3\xBC"
                                                "che");
}

void TestDeviceRecord::textField_endsAtNulOrFieldEnd()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, expected);
    TKelvaroReply record = zeroRecord();
    // Reads 64 bytes whatever the row holds, so each row must supply the whole field.
    std::memcpy(record.nvrName, field.constData(), sizeof record.nvrName);
    // The field after the name holds no NUL either, so a reader that runs on shows it.
    std::memset(record.ip, 0x41, sizeof record.ip);
    std::memset(record.httpPort, 0x41, sizeof record.httpPort);

    QCOMPARE(textField(record.nvrName), expected);
    QCOMPARE(textFieldBytes(record.nvrName, sizeof record.nvrName), expected.toUtf8());
}

void TestDeviceRecord::versionTest_onlyByte3IsVersion15_data()
{
    QTest::addColumn<Socket>("socket");
    QTest::addColumn<int>("versionByte");
    QTest::addColumn<bool>("isV15");
    QTest::newRow("3 on the 1.5 socket") << Socket::V15 << 3 << true;
    QTest::newRow("3 on the version 1 socket") << Socket::V1 << 3 << true;
    QTest::newRow("1") << Socket::V1 << 1 << false;
    // Together with the 0x30 row this shows that the whole byte is compared, not just one of its
    // hex digits.
    QTest::newRow("0x13 reads as 13, not 3") << Socket::V15 << 0x13 << false;
    QTest::newRow("0") << Socket::V15 << 0 << false;
    QTest::newRow("0x30") << Socket::V15 << 0x30 << false;
}

void TestDeviceRecord::versionTest_onlyByte3IsVersion15()
{
    QFETCH(Socket, socket);
    QFETCH(int, versionByte);
    QFETCH(bool, isV15);
    QByteArray datagram = patternedDatagram(kSearchReplySizeV15);
    // Offset 18 is in the header, ahead of the time stamp, so it is the same for both sockets.
    datagram[18] = char(versionByte);
    const auto record = recordFrom(socket, datagram);
    QVERIFY(record);
    QCOMPARE(isVersion15(*record), isV15);
}

void TestDeviceRecord::httpPort_isLittleEndian_data()
{
    QTest::addColumn<Socket>("socket");
    QTest::addColumn<QByteArray>("portBytes");
    QTest::addColumn<int>("port");
    for (Socket socket : {Socket::V1, Socket::V15}) {
        const char *v = socket == Socket::V1 ? "v1" : "v1.5";
        QTest::addRow("%s 50 00", v) << socket << QByteArray::fromHex("5000") << 80;
        // Low byte first, 90 1F is 0x1F90, or 8080; read the other way round it would be 36895.
        // The FF FF row shows that the result is not taken as negative.
        QTest::addRow("%s 90 1F", v) << socket << QByteArray::fromHex("901F") << 8080;
        QTest::addRow("%s FF FF", v) << socket << QByteArray::fromHex("FFFF") << 65535;
    }
}

void TestDeviceRecord::httpPort_isLittleEndian()
{
    QFETCH(Socket, socket);
    QFETCH(QByteArray, portBytes);
    QFETCH(int, port);
    QByteArray datagram = patternedDatagram(kSearchReplySizeV15);
    // Two bytes replace two, so the length and the offsets behind them do not change.
    datagram.replace(datagramOffset(socket, offsetof(TKelvaroReply, httpPort)), 2, portBytes);
    const auto record = recordFrom(socket, datagram);
    QVERIFY(record);
    QCOMPARE(UtilMethod::bytesToInt(record->httpPort), port);
}

void TestDeviceRecord::modelFilter_matchesWithinTheNameOnly_data()
{
    QTest::addColumn<QByteArray>("modelName"); // the whole 32-byte field
    QTest::addColumn<QByteArray>("followingField");
    QTest::addColumn<bool>("matches");
    const auto padded = [](const char *text) { return QByteArray(text).leftJustified(32, '\0'); };
    QTest::newRow("prefix") << padded("XRV-2000") << QByteArray() << true;
    QTest::newRow("other case") << padded("xrv-2000") << QByteArray() << false;
    QTest::newRow("anywhere in the name") << padded("NEW-XRV-2") << QByteArray() << true;
    QTest::newRow("at the very end of a full field")
        << QByteArray(28, 'M') + "XRV-" << QByteArray() << true;
    QTest::newRow("after the first NUL")
        << QByteArray("AB\0XRV-1", 8).leftJustified(32, '\0') << QByteArray() << false;
    // In memory the two fields together spell the filter text, so a search that runs over the end
    // of the 32 bytes would wrongly match.
    QTest::newRow("split across the field end")
        << QByteArray(30, 'M') + "XR" << QByteArray("V-") << false;
    QTest::newRow("in the next field only") << QByteArray(32, 'M') << QByteArray("XRV-") << false;
    QTest::newRow("empty name") << QByteArray(32, '\0') << QByteArray() << false;
}

void TestDeviceRecord::modelFilter_matchesWithinTheNameOnly()
{
    QFETCH(QByteArray, modelName);
    QFETCH(QByteArray, followingField);
    QFETCH(bool, matches);
    TKelvaroReply record = zeroRecord();
    std::memcpy(record.modelName, modelName.constData(), sizeof record.modelName);
    // Copies only the bytes the row gives; the rest of the field stays zero.
    std::memcpy(record.infoText3, followingField.constData(), size_t(followingField.size()));
    QCOMPARE(modelNameContains(record, kModelFilter), matches);
}

void TestDeviceRecord::replyReaders_readOnlyWhatIsThere_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<std::optional<quint16>>("opCode");
    QTest::addColumn<std::optional<quint16>>("retCode");
    const QByteArray reply =
        QByteArray::fromHex("FDFD 0000 A300 001122334455 C0A80064 0200 01 00 0000");
    const std::optional<quint16> none;
    QTest::newRow("empty") << QByteArray() << none << none;
    QTest::newRow("5 bytes") << reply.left(5) << none << none;
    QTest::newRow("6 bytes") << reply.left(6) << std::optional<quint16>(163) << none;
    // Only the first of the return code's two bytes, at offsets 16 and 17, is there, so no value
    // may be given. The op code, at 4 and 5, is already complete with 6 bytes.
    QTest::newRow("17 bytes") << reply.left(17) << std::optional<quint16>(163) << none;
    QTest::newRow("18 bytes") << reply.left(18) << std::optional<quint16>(163)
                              << std::optional<quint16>(2);
    QTest::newRow("whole header") << reply << std::optional<quint16>(163)
                                  << std::optional<quint16>(2);
    QByteArray high = reply;
    // Bytes 01 02 must give 0x0201, which a reader that used only the low byte would report as 1.
    high.replace(4, 2, QByteArray::fromHex("0102"));
    high.replace(16, 2, QByteArray::fromHex("FFFF"));
    QTest::newRow("high bytes count")
        << high << std::optional<quint16>(0x0201) << std::optional<quint16>(65535);
}

void TestDeviceRecord::replyReaders_readOnlyWhatIsThere()
{
    QFETCH(QByteArray, datagram);
    QFETCH(std::optional<quint16>, opCode);
    QFETCH(std::optional<quint16>, retCode);
    // Named, not a temporary, because both readers below use its view.
    const ExactDatagram exact(datagram);
    QCOMPARE(replyOpCode(exact.view()), opCode);
    QCOMPARE(replyRetCode(exact.view()), retCode);
}

QTEST_GUILESS_MAIN(TestDeviceRecord)
#include "test_device_record.moc"
