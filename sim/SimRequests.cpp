/*
 * Judges requests on behalf of one recorder and writes accepted LAN settings into it.
 * decideConfig() filters by MAC, form, operation and length; what passes goes to decideV1() or
 * decideV15(), which check the credentials and fill in the Decision. Those two cut the body at
 * fixed offsets without testing its size, so the length filter must come first. Nothing is changed
 * while judging: the caller acts on the Decision, with applySettings() for LAN settings.
 */
#include "SimRequests.h"

#include "SimBytes.h"
#include "SimCrypto.h"

namespace scoutrel::sim {

namespace {

// A credential field holds the Base64 of its text, cut to 64 bytes; the bytes after the
// first zero byte are padding and do not count.
bool fieldHolds(const QByteArray &field, const QString &text)
{
    // Comparing in Base64 follows the cut: 48 bytes of text fill 64 characters, so a longer text
    // is compared by its first 48 bytes.
    return untilZero(field) == text.toUtf8().toBase64().left(kFieldSize);
}

// Two 64-byte credential fields make 128, the 89-byte settings block brings that to 217, and four
// fields make 256. None means that the length goes unchecked, not that the request is ignored.
std::optional<qsizetype> expectedBodyLength(Form form, quint16 op)
{
    switch (op) {
    case kOpVerify:
        return 128;
    case kOpSetLan:
        return 217;
    case kOpChangeUser:
        return 256;
    case kOpCommit:
        // The 30-byte form of commit has no agreed layout; whatever arrives is refused.
        if (form == Form::V15)
            return std::nullopt;
        return 128;
    default:
        return std::nullopt;
    }
}

void decideV1(const Recorder &r, const RequestFrame &q, Decision &d)
{
    const QByteArray userField = q.body.sliced(0, kFieldSize);
    const QByteArray passwordField = q.body.sliced(kFieldSize, kFieldSize);
    d.user = decodeField(userField);
    const bool userOk = fieldHolds(userField, r.user);
    d.passwordOk = fieldHolds(passwordField, r.password);
    const bool accepted = userOk && *d.passwordOk;
    d.result = accepted ? 0 : 2;
    // With both fields wrong the note names the user name.
    if (!accepted)
        d.note = userOk ? QStringLiteral("wrong password") : QStringLiteral("wrong user name");
    if (q.op == kOpSetLan) {
        // The block is read even when the request is refused, so that the log can show it;
        // applySettings alone says whether it may be taken.
        d.settings = readSettingsBlock(q.body.sliced(2 * kFieldSize, kSettingsSize));
        d.applySettings = accepted;
    } else if (q.op == kOpChangeUser && accepted) {
        const auto newUser = decodeField(q.body.sliced(2 * kFieldSize, kFieldSize));
        const auto newPassword = decodeField(q.body.sliced(3 * kFieldSize, kFieldSize));
        if (!newUser || !newPassword) {
            // Takes back the acceptance given above: right credentials do not help when the new
            // ones cannot be read, and the account stays as it was.
            d.result = 2;
            d.note = QStringLiteral("new account fields are not Base64");
            return;
        }
        d.newUser = newUser;
        d.newPassword = newPassword;
    }
}

void decideV15(const Recorder &r, const RequestFrame &q, Decision &d)
{
    // Refused until both fields have matched, so each early return below leaves a refusal with its
    // note.
    d.result = 2;
    if (q.op == kOpChangeUser) {
        // Its key and digest come from the sender's clock, which the frame does not carry.
        d.note = QStringLiteral("change of account in version 1.5 cannot be deciphered");
        return;
    }
    // A commit arrives here with its length unchecked, so it has to return before the slices
    // below.
    if (q.op == kOpCommit) {
        d.note = QStringLiteral("commit settings has no version 1.5 form");
        return;
    }
    // The key comes from the recorder's own password and MAC. Counter mode keeps the length and
    // detects no wrong key, so a sender with another password shows up as fields that do not
    // match, not as a cipher failure.
    const auto plain =
        aes256Ctr(keyFromText(keyText(r.password, r.mac)), counterBlock(r.mac), q.body);
    if (!plain) {
        d.note = QStringLiteral("cipher failed");
        return;
    }
    const QByteArray userField = plain->sliced(0, kFieldSize);
    const QByteArray digest = plain->sliced(kFieldSize, kFieldSize);
    d.user = decodeField(userField);
    const bool userOk = fieldHolds(userField, r.user);
    // A wrong key spoils both fields, so the note below blames the user name only when the digest
    // fits.
    d.passwordOk = digest == digestField(r.password);
    const bool accepted = userOk && *d.passwordOk;
    if (accepted)
        d.result = 0;
    else
        d.note = *d.passwordOk ? QStringLiteral("wrong user name")
                               : QStringLiteral("wrong digest (or another password's key)");
    // A body deciphered with the wrong key is noise; its block says nothing.
    if (q.op == kOpSetLan && accepted) {
        d.settings = readSettingsBlock(plain->sliced(2 * kFieldSize, kSettingsSize));
        d.applySettings = true;
    }
}

quint32 quadValue(const QByteArray &quad)
{
    if (quad.size() != 4)
        return 0;
    return quint32(quint8(quad[0])) << 24 | quint32(quint8(quad[1])) << 16 |
           quint32(quint8(quad[2])) << 8 | quint32(quint8(quad[3]));
}

} // namespace

bool searchIsForEveryRecorder(quint32 destination, const QSet<quint32> &broadcasts,
                              quint32 listenAddress)
{
    return destination == 0 || destination == 0xFFFFFFFFu || broadcasts.contains(destination) ||
           destination >> 24 == 127 || destination == listenAddress;
}

bool recorderIsAt(const Recorder &recorder, quint32 destination)
{
    return quadValue(recorder.ip) == destination;
}

bool takesConfigurationFrom(const Recorder &recorder, quint32 sender)
{
    if (!recorder.configFromOwnNetworkOnly)
        return true;
    const quint32 mask = quadValue(recorder.netmask);
    return (sender & mask) == (quadValue(recorder.ip) & mask);
}

std::optional<QByteArray> searchReply(const Recorder &recorder, Form requestForm, quint32 seconds,
                                      quint32 microseconds)
{
    if (recorder.version == ProtocolVersion::V1 && requestForm != Form::V1)
        return std::nullopt;
    ReplyHeader header;
    // The reply takes the request's form, so a version 1.5 recorder answers both; its version
    // byte, 3, still shows what it is.
    header.form = requestForm;
    header.op = kOpSearch;
    header.mac = recorder.mac;
    header.ip = recorder.ip;
    header.versionByte = recorder.versionByte();
    header.bodyLength = kDeviceInfoSize;
    header.seconds = seconds;
    header.microseconds = microseconds;
    return buildReplyHeader(header) + deviceInfo(recorder);
}

// The block must hold all 89 bytes: the last one read is at offset 88.
LanSettings readSettingsBlock(const QByteArray &block)
{
    LanSettings s;
    s.block = block;
    s.name = QString::fromUtf8(untilZero(block.sliced(0, 64)));
    s.ip = block.sliced(64, 4);
    s.httpPort = readLe16(block, 68);
    s.infoByte1Slot = quint8(block[70]);
    s.infoByte2 = quint8(block[71]);
    s.netmask = block.sliced(72, 4);
    s.gateway = block.sliced(76, 4);
    s.extraAddr1 = block.sliced(80, 4);
    s.extraAddr2 = block.sliced(84, 4);
    s.dhcp = quint8(block[88]);
    return s;
}

Decision decideConfig(const Recorder &recorder, const RequestFrame &request, bool strictV15)
{
    Decision d;
    if (request.destMac != recorder.mac) {
        d.note = QStringLiteral("for another recorder");
        return d;
    }
    if (request.form == Form::V15 && recorder.version == ProtocolVersion::V1) {
        d.note = QStringLiteral("version 1 recorder ignores the version 1.5 form");
        return d;
    }
    if (strictV15 && request.form == Form::V1 && recorder.version == ProtocolVersion::V15) {
        d.note = QStringLiteral("version 1.5 recorder (strict) ignores the version 1 form");
        return d;
    }
    const bool knownOp = request.op == kOpVerify || request.op == kOpSetLan ||
                         request.op == kOpChangeUser || request.op == kOpCommit;
    if (!knownOp) {
        d.note = QStringLiteral("unknown operation");
        return d;
    }
    const auto expected = expectedBodyLength(request.form, request.op);
    // The bytes received and the length in the header must both fit: 217 bytes under a header that
    // says 216 are ignored.
    if (expected && (request.body.size() != *expected || request.bodyLength != *expected)) {
        d.note = QStringLiteral("body of %1 bytes (header says %2), expected %3")
                     .arg(request.body.size())
                     .arg(request.bodyLength)
                     .arg(*expected);
        return d;
    }
    // Set before the verdict, so a refusal is still answered, with result 2, where the returns
    // above mean silence.
    d.handled = true;
    if (request.form == Form::V1)
        decideV1(recorder, request, d);
    else
        decideV15(recorder, request, d);
    return d;
}

void applySettings(Recorder &r, const LanSettings &s, const QSet<QByteArray> &addressesInUse)
{
    r.name = s.name;
    r.httpPort = s.httpPort;
    r.infoByte2 = s.infoByte2;
    r.netmask = s.netmask;
    r.gateway = s.gateway;
    r.extraAddr1 = s.extraAddr1;
    r.extraAddr2 = s.extraAddr2;
    r.dhcp = s.dhcp;
    // A fixed address is taken as sent, even if another recorder has it; under DHCP the sent
    // address is ignored.
    if (s.dhcp == 0) {
        r.ip = s.ip;
        return;
    }
    for (const QByteArray &candidate : r.dhcpPool) {
        // The pool's order decides: with .50 held by another recorder and .51 free, .51 is taken.
        // The recorder's own address counts as free.
        if (candidate == r.ip || !addressesInUse.contains(candidate)) {
            r.ip = candidate;
            return;
        }
    }
}

std::optional<QString> decodeField(const QByteArray &field)
{
    // An empty field decodes to an empty text, which is a value and not none.
    const auto decoded =
        QByteArray::fromBase64Encoding(untilZero(field), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return QString::fromUtf8(decoded.decoded);
}

} // namespace scoutrel::sim
