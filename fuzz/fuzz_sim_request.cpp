// The simulated recorders take datagrams from anyone on the namespace's network: whatever the
// bytes, a frame is read only as far as it reaches, a recorder acts only on a well-formed
// request for its own MAC, accepts only its own account, and logs the datagram in one line.
#include "FuzzPromises.h"
#include "SimBytes.h"
#include "SimFrame.h"
#include "SimLog.h"
#include "SimRequests.h"

#include <QJsonDocument>
#include <QSet>

using namespace scoutrel::sim;
using scoutrel::fuzz::check;

namespace {

// The account and MAC of the byte examples; one recorder of each version.
Recorder recorder(ProtocolVersion version)
{
    Recorder r;
    r.name = QStringLiteral("Lobby");
    r.model = QStringLiteral("XRV-5000");
    r.mac = QByteArray::fromHex("001122334455");
    r.ip = QByteArray::fromHex("0a4d0032");
    r.netmask = QByteArray::fromHex("ffffff00");
    r.gateway = QByteArray::fromHex("0a4d0001");
    r.version = version;
    r.password = QStringLiteral("1234");
    r.dhcpPool = {QByteArray::fromHex("0a4d0064")};
    return r;
}

// The body lengths as the recorders define them, written out here on purpose: the harness
// holds the simulator to them instead of to its own table.
std::optional<qsizetype> bodyLengthFor(quint16 op, Form form)
{
    switch (op) {
    case kOpVerify:
        return 128;
    case kOpSetLan:
        return 217;
    case kOpChangeUser:
        return 256;
    case kOpCommit:
        return form == Form::V1 ? std::optional<qsizetype>(128) : std::nullopt;
    default:
        return std::nullopt;
    }
}

void checkFrame(const RequestFrame &frame, QByteArrayView datagram)
{
    const int header = headerSize(frame.form);
    check(datagram.size() >= header);
    check(quint8(datagram[0]) == 0xFD && quint8(datagram[1]) == 0xFD);
    check(quint8(datagram[18]) == (frame.form == Form::V1 ? 1 : 3));
    check(frame.op == readLe16(datagram, 4));
    check(frame.destMac == datagram.sliced(6, 6));
    check(frame.body == datagram.sliced(header));
}

void checkDecision(const Recorder &r, const RequestFrame &frame, const Decision &d)
{
    if (!d.handled) {
        check(!d.note.isEmpty());
        check(!d.applySettings && !d.newUser && !d.newPassword);
        return;
    }
    check(frame.destMac == r.mac);
    check(frame.form == Form::V1 || r.version == ProtocolVersion::V15);
    // A form of an operation that has no layout is refused whatever it carries.
    const std::optional<qsizetype> length = bodyLengthFor(frame.op, frame.form);
    if (length) {
        check(frame.body.size() == *length && frame.bodyLength == *length);
    } else {
        check(frame.form == Form::V15 && d.result == 2);
    }
    check(d.result == 0 || d.result == 2);
    if (d.result == 0) {
        check(d.passwordOk == true);
        check(d.user == r.user);
    }
    check(!d.applySettings || (d.result == 0 && frame.op == kOpSetLan && d.settings));
    check(d.newUser.has_value() == d.newPassword.has_value());
    check(!d.newUser || (d.result == 0 && frame.op == kOpChangeUser));
    if (d.settings)
        check(d.settings->block.size() == kSettingsSize && d.settings->ip.size() == 4 &&
              d.settings->netmask.size() == 4 && d.settings->gateway.size() == 4);
}

void checkLogLine(const LogEntry &entry)
{
    const QByteArray line = logLine(entry);
    check(line.endsWith('\n') && line.count('\n') == 1);
    check(QJsonDocument::fromJson(line).isObject());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView datagram(reinterpret_cast<const char *>(data), qsizetype(size));
    LogEntry entry;
    entry.size = datagram.size();
    QString why;
    const std::optional<RequestFrame> frame = parseRequest(datagram, &why);
    if (!frame) {
        check(!why.isEmpty());
        entry.note = why;
        checkLogLine(entry);
        return 0;
    }
    checkFrame(*frame, datagram);
    entry.frame = frame;

    for (const ProtocolVersion version : {ProtocolVersion::V1, ProtocolVersion::V15}) {
        Recorder r = recorder(version);
        if (frame->op == kOpSearch) {
            const auto reply = searchReply(r, frame->form, 1, 2);
            check(reply.has_value() ==
                  (version == ProtocolVersion::V15 || frame->form == Form::V1));
            if (reply)
                check(reply->size() == headerSize(frame->form) + kDeviceInfoSize);
            continue;
        }
        const Decision d = decideConfig(r, *frame);
        checkDecision(r, *frame, d);
        entry.user = d.user;
        entry.passwordOk = d.passwordOk;
        entry.settings = d.settings;
        entry.note = d.note;
        checkLogLine(entry);
        if (d.applySettings) {
            applySettings(r, *d.settings, QSet<QByteArray>{r.ip});
            check(r.ip.size() == 4 && r.netmask.size() == 4 && r.gateway.size() == 4);
            check(deviceInfo(r).size() == kDeviceInfoSize);
        }
    }
    return 0;
}
