/*
 * Reads request headers from datagrams and writes reply headers, both with little-endian numbers
 * at fixed offsets. The first 22 bytes are laid out alike in both forms; the 30-byte form adds a
 * time stamp after them. parseRequest therefore checks the short size first, learns the form from
 * byte 18, and then checks the size again for that form.
 */
#include "SimFrame.h"

#include "SimBytes.h"

namespace scoutrel::sim {

std::optional<RequestFrame> parseRequest(QByteArrayView datagram, QString *why)
{
    auto refuse = [why](const QString &reason) -> std::optional<RequestFrame> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (datagram.size() < kHeaderV1)
        return refuse(QStringLiteral("shorter than a header"));
    // The casts matter where char is signed: 0xFD would compare as -3 and never match.
    if (quint8(datagram[0]) != 0xFD || quint8(datagram[1]) != 0xFD)
        return refuse(QStringLiteral("wrong magic"));
    RequestFrame frame;
    const quint8 version = quint8(datagram[18]);
    if (version == 1)
        frame.form = Form::V1;
    else if (version == 3)
        frame.form = Form::V15;
    else
        return refuse(QStringLiteral("unknown version byte %1").arg(version));
    const int header = headerSize(frame.form);
    // Catches a version 3 datagram of 22 to 29 bytes, which passed the first check.
    if (datagram.size() < header)
        return refuse(QStringLiteral("shorter than its header"));
    frame.seq = readLe16(datagram, 2);
    frame.op = readLe16(datagram, 4);
    frame.destMac = datagram.sliced(6, 6).toByteArray();
    frame.destIp = datagram.sliced(12, 4).toByteArray();
    frame.retCode = readLe16(datagram, 16);
    frame.bodyLength = readLe16(datagram, 20);
    // May be empty or differ from bodyLength, which is only copied here, not compared.
    frame.body = datagram.sliced(header).toByteArray();
    return frame;
}

QByteArray buildReplyHeader(const ReplyHeader &header)
{
    QByteArray out(headerSize(header.form), '\0');
    out[0] = char(0xFD);
    out[1] = char(0xFD);
    writeLe16(out, 2, header.seq);
    writeLe16(out, 4, header.op);
    out.replace(6, 6, fixedField(header.mac, 6));
    out.replace(12, 4, fixedField(header.ip, 4));
    writeLe16(out, 16, header.retCode);
    out[18] = char(header.versionByte);
    out[19] = 0;
    writeLe16(out, 20, header.bodyLength);
    if (header.form == Form::V15) {
        // Bytes 22 to 29 exist only in this form; the short buffer ends at 22.
        writeLe32(out, 22, header.seconds);
        writeLe32(out, 26, header.microseconds);
    }
    return out;
}

} // namespace scoutrel::sim
