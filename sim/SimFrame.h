#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>

// The frame header as a recorder reads and writes it. A request's form follows its version
// byte: 1 is the 22-byte header, 3 the 30-byte header with 8 time-stamp bytes.
namespace scoutrel::sim {

enum class Form { V1, V15 };

inline constexpr quint16 kOpSearch = 161;
inline constexpr quint16 kOpSetLan = 162;
inline constexpr quint16 kOpVerify = 163;
inline constexpr quint16 kOpChangeUser = 164;
inline constexpr quint16 kOpCommit = 192;
inline constexpr quint16 kDefaultPort = 62976;
inline constexpr int kHeaderV1 = 22;
inline constexpr int kHeaderV15 = 30;
inline constexpr int kDeviceInfoSize = 312;
inline constexpr int kSettingsSize = 89;
inline constexpr int kFieldSize = 64;

inline int headerSize(Form form)
{
    return form == Form::V1 ? kHeaderV1 : kHeaderV15;
}
inline QString formText(Form form)
{
    return form == Form::V1 ? QStringLiteral("1") : QStringLiteral("1.5");
}

struct RequestFrame {
    Form form = Form::V1;
    quint16 seq = 0;
    quint16 op = 0;
    QByteArray destMac; // 6 bytes
    QByteArray destIp;  // 4 bytes
    quint16 retCode = 0;
    quint16 bodyLength = 0;
    QByteArray body; // every byte after the header
};

// Reads a received datagram's header. None, with the reason, for anything a recorder would
// not take as a frame: too short for its header, wrong magic, an unknown version byte. The
// body's length is checked by whoever knows what the operation expects.
std::optional<RequestFrame> parseRequest(QByteArrayView datagram, QString *why);

struct ReplyHeader {
    Form form = Form::V1;
    quint16 seq = 0;
    quint16 op = 0;
    QByteArray mac; // the recorder's own
    QByteArray ip;  // the recorder's own
    quint16 retCode = 0;
    quint8 versionByte = 1;
    quint16 bodyLength = 0;
    quint32 seconds = 0; // the 30-byte form's time stamp
    quint32 microseconds = 0;
};

QByteArray buildReplyHeader(const ReplyHeader &header);

} // namespace scoutrel::sim
