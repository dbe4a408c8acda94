/*
 * Builds the two search requests and turns received datagrams into fixed-layout records, which the
 * remaining functions read. Both requests start from one shared header, and both kinds of reply
 * end up in the same record layout, so later code needs no case for the version. Lengths are
 * checked before datagram bytes are read, and a datagram that is too short yields nullopt. No
 * state is kept between calls.
 */
#include "discovery/DeviceRecord.h"

#include "discovery/Protocol.h"

#include <cstring>

namespace scoutrel {

namespace {

// The header fields that both search requests share; only the version byte differs.
QByteArray searchHeader(quint8 version)
{
    QByteArray frame(kHeaderSizeV1, '\0');
    frame[0] = char(0xFD);
    frame[1] = char(0xFD);
    // Low byte first: 161 is 0xA1, so bytes 4 and 5 become A1 00.
    frame[4] = char(opSearch & 0xFF);
    frame[5] = char(opSearch >> 8);
    for (int i = 6; i < 12; ++i)
        frame[i] = char(0xFF); // destMac: every recorder
    frame[18] = char(version);
    return frame;
}

std::optional<quint16> littleEndian16At(QByteArrayView datagram, qsizetype offset)
{
    if (datagram.size() < offset + 2)
        return std::nullopt;
    return quint16(quint8(datagram[offset]) | (quint16(quint8(datagram[offset + 1])) << 8));
}

} // namespace

quint64 macKey(const quint8 *mac)
{
    quint64 key = 0;
    // The first MAC byte ends up most significant: 00:11:22:33:44:55 gives 0x001122334455, and the
    // top 16 bits stay zero.
    for (int i = 0; i < 6; ++i)
        key = (key << 8) | mac[i];
    return key;
}

QByteArray searchRequestV1()
{
    return searchHeader(kVersionByteV1);
}

QByteArray searchRequestV15()
{
    QByteArray frame = searchHeader(kVersionByteV15);
    // The literal keeps its embedded zero bytes, where appending a plain C string would stop at
    // the first; 22 + 8 gives the 30-byte request.
    frame.append(QByteArrayLiteral("\xFF\x0F\x0F\x0F\x00\x00\x0F\x00"));
    return frame;
}

std::optional<TKelvaroReply> recordFromV1Reply(QByteArrayView datagram)
{
    // A short reply is dropped rather than padded: a record half made of zeros would carry
    // an address nobody sent.
    if (datagram.size() < kSearchReplySizeV1)
        return std::nullopt;
    TKelvaroReply record;
    std::memset(&record, 0, sizeof record);
    auto *bytes = reinterpret_cast<unsigned char *>(&record);
    // Bytes 22 to 29 of the head keep the zeros from memset.
    std::memcpy(bytes, datagram.data(), kHeaderSizeV1);
    // The version 1 header has no time stamp: the body lands after the record's 30-byte head.
    std::memcpy(bytes + kHeaderSizeV15, datagram.data() + kHeaderSizeV1, kDeviceInfoSize);
    return record;
}

std::optional<TKelvaroReply> recordFromV15Reply(QByteArrayView datagram)
{
    if (datagram.size() < kSearchReplySizeV15)
        return std::nullopt;
    TKelvaroReply record;
    std::memcpy(&record, datagram.data(), sizeof record);
    return record;
}

QByteArray textFieldBytes(const char *field, qsizetype width)
{
    const void *nul = std::memchr(field, '\0', size_t(width));
    // A field filled to its last byte has no NUL, so its whole width counts.
    const qsizetype length = nul ? static_cast<const char *>(nul) - field : width;
    return QByteArray(field, length);
}

QString textField(const char *field, qsizetype width)
{
    return QString::fromUtf8(textFieldBytes(field, width));
}

bool isVersion15(const TKelvaroReply &record)
{
    return record.head[18] == kVersionByteV15;
}

bool modelNameContains(const TKelvaroReply &record, QByteArrayView filter)
{
    const QByteArray name = textFieldBytes(record.modelName, sizeof record.modelName);
    return QByteArrayView(name).contains(filter);
}

std::optional<quint16> replyOpCode(QByteArrayView datagram)
{
    return littleEndian16At(datagram, 4);
}

std::optional<quint16> replyRetCode(QByteArrayView datagram)
{
    return littleEndian16At(datagram, 16);
}

} // namespace scoutrel
