/*
 * Sends the version 1.5 requests through the exchange of the base class, which keeps the socket,
 * the reply matching and the report to the delegate. A request that has a 1.5 form sets the
 * operation code, reads the clock into m_tv, and has its enciphered frame built by the RequestV15
 * functions. sendOrRefuse then sends that frame or ends the exchange with an error. A destination
 * must have been given to open() first: without one these requests return with nothing sent and
 * nothing reported.
 */
#include "config/TevoroConfig15.h"

#include "config/Cipher.h"
#include "config/Digest.h"
#include "config/ProtocolSettings.h"
#include "discovery/Protocol.h"

#include <chrono>
#include <cstring>

namespace {

scoutrel::TimeValue systemClock()
{
    using namespace std::chrono;
    const auto sinceEpoch = system_clock::now().time_since_epoch();
    const auto secs = duration_cast<seconds>(sinceEpoch);
    // Only the remainder below one second is kept, so it fits 32 bits: 12.345678 s gives 12 and
    // 345678.
    const auto usecs = duration_cast<microseconds>(sinceEpoch - secs);
    return {static_cast<qint64>(secs.count()), static_cast<qint32>(usecs.count())};
}

} // namespace

TevoroConfig15::TevoroConfig15(TevoroConfigDelegate *delegate, scoutrel::Timing timing)
    : TevoroConfig(delegate, timing), m_clock(&systemClock)
{}

void TevoroConfig15::setClock(Clock clock)
{
    // An empty clock restores the system one, because readClock() calls m_clock unchecked and an
    // empty std::function would throw.
    m_clock = clock ? std::move(clock) : Clock(&systemClock);
}

void TevoroConfig15::setCipher(Cipher cipher)
{
    m_cipher = std::move(cipher);
}

QHostAddress TevoroConfig15::bindAddress() const
{
    // The origin's local address is not used here: one socket may have to send to the broadcast
    // addresses of several interfaces.
    return QHostAddress(QHostAddress::AnyIPv4);
}

void TevoroConfig15::readClock()
{
    m_tv = m_clock();
}

void TevoroConfig15::verifyUser(const QString &user, const QString &password)
{
    setOpCode(opVerifyUser);
    readClock();
    if (!m_destDevice)
        return;
    // The low 16 bits go out, so a count of 65536 is sent as 0. The count advances even if the
    // cipher then fails.
    const quint16 seq = static_cast<quint16>(m_seqN & 0xFFFF);
    ++m_seqN;
    sendOrRefuse(opVerifyUser,
                 scoutrel::verifyUserRequestV15(*m_destDevice, seq, user, password, m_tv,
                                                scoutrel::ProtocolSettings::shared(), m_cipher));
}

void TevoroConfig15::changeUser(const QString &user, const QString &oldPassword,
                                const QString &newName, const QString &newPassword)
{
    setOpCode(opChangeUser);
    readClock();
    if (!m_destDevice)
        return;
    // No sequence number is passed. The base class also calls this override for the second half of
    // a combined operation, after reopening, so that request gets a fresh clock reading.
    sendOrRefuse(opChangeUser, scoutrel::changeUserRequestV15(
                                   *m_destDevice, user, oldPassword, newName, newPassword, m_tv,
                                   scoutrel::ProtocolSettings::shared(), m_cipher));
}

void TevoroConfig15::setBaseNetworkWithUser(const QString &user, const QString &password,
                                            const TKelvaroReply *newSettings)
{
    setOpCode(opSetBaseNetwork);
    readClock();
    if (!m_destDevice || !newSettings)
        return;
    // The sequence number is read but not advanced: after a verify that carried 7, this request
    // carries 8.
    sendOrRefuse(opSetBaseNetwork,
                 scoutrel::setBaseNetworkRequestV15(
                     *m_destDevice, static_cast<quint16>(m_seqN & 0xFFFF), user, password,
                     *newSettings, m_tv, scoutrel::ProtocolSettings::shared(), m_cipher));
}

void TevoroConfig15::sendOrRefuse(int opCode, const std::optional<QByteArray> &request)
{
    if (request) {
        sendToDestinations(*request);
        return;
    }
    // A header without its body would reach the recorder as a request nobody made, and a
    // settings request that never went out would be reported as sent but unanswered.
    refuseRequest(opCode, SocketError{scoutrel::kConfigErrorDomain, scoutrel::kConfigRequestNotMade,
                                      QStringLiteral("the version 1.5 request could not be "
                                                     "enciphered; nothing was sent")});
}

void TevoroConfig15::commitSettings(const QString &user, const QString &password)
{
    // The version 1 layout would put its user name field over the end of the 30-byte
    // header, and a plain Base64 password has no place in this version: refuse instead.
    (void)user;
    (void)password;
    // Needs neither a destination nor an open socket. The delegate hears of the refusal later,
    // from the event loop, with result -1.
    refuseRequest(opCommitSettings,
                  SocketError{scoutrel::kConfigErrorDomain, scoutrel::kConfigUnsupportedRequest,
                              QStringLiteral("commit settings has no version 1.5 form; "
                                             "nothing was sent")});
}

void TevoroConfig15::makeCmdHead(quint8 *buffer, quint16 seq, quint16 opCode, quint16 bodyLength)
{
    makeCmdHead(buffer, seq, opCode, bodyLength, m_tv.seconds, m_tv.microseconds);
}

void TevoroConfig15::makeCmdHead(quint8 *buffer, quint16 seq, quint16 opCode, quint16 bodyLength,
                                 qint64 timeStampSecond, qint32 timeStampUsecond)
{
    // Without a destination the buffer is left untouched; otherwise it must have room for 30
    // bytes.
    if (m_destDevice)
        scoutrel::writeHeaderV15(buffer, *m_destDevice, seq, opCode, bodyLength, timeStampSecond,
                                 timeStampUsecond);
}

void TevoroConfig15::makeBody(const QByteArray &data, quint8 *position)
{
    // No length is checked here: the caller provides data.size() writable bytes at the position.
    std::memcpy(position, data.constData(), static_cast<size_t>(data.size()));
}

QString TevoroConfig15::Sha256String(const QString &text) const
{
    return QString::fromLatin1(scoutrel::sha256HexLower(text.toUtf8()));
}

QByteArray TevoroConfig15::Sha256String2(const QString &text) const
{
    return scoutrel::sha256(text.toUtf8());
}

QString TevoroConfig15::sha256HashFor(const QString &text) const
{
    const QByteArray bytes = text.toUtf8();
    // Hashing stops before the first NUL byte, as for a C string: "ab", NUL, "cd" hashes as "ab",
    // while text without a NUL is hashed whole.
    const qsizetype nul = bytes.indexOf('\0');
    return QString::fromLatin1(scoutrel::sha256HexLower(
        nul < 0 ? QByteArrayView(bytes) : QByteArrayView(bytes).first(nul)));
}

void TevoroConfig15::makeSHA256(const QString &text, quint8 *position) const
{
    // toUpper() covers the prefix too, so an m_millis of 255 adds "0XFF" after the separator.
    const QString input =
        text + scoutrel::ProtocolSettings::shared().separator() +
        QStringLiteral("0x%1").arg(static_cast<qulonglong>(m_millis), 0, 16).toUpper();
    const QByteArray digest = scoutrel::sha256(input.toUtf8());
    std::memcpy(position, digest.constData(), scoutrel::kSha256Size);
}

std::optional<QByteArray> TevoroConfig15::encryptString(const QByteArray &plain, const QString &key,
                                                        const QByteArray &iv) const
{
    return m_cipher ? m_cipher(plain, key, iv) : AES256::encryptString(plain, key, iv);
}

std::optional<QString> TevoroConfig15::decryptData(const QByteArray &data, const QString &key) const
{
    // A failed decryption gives none, which differs from an empty text. Bytes that are not valid
    // UTF-8 become replacement characters.
    const auto plain = AES256::AES256DecryptWithKey(data, key);
    if (!plain)
        return std::nullopt;
    return QString::fromUtf8(*plain);
}

void TevoroConfig15::sendToDestinations(const QByteArray &request)
{
    if (const std::optional<QString> host = unicastHost()) {
        sendOrEnd(request, *host);
        return;
    }
    // Called for its side effect: it refills a() from the current interfaces, and the returned
    // address is not needed.
    getIPAddress();
    bool sent = false;
    // sendRequest() must stand left of the ||: the other way round, the first success would skip
    // all remaining addresses.
    for (const QString &address : a())
        sent = sendRequest(request, address) || sent;
    // One accepted send is enough to wait for an answer. With none, no send event would come, so
    // the exchange is ended here.
    if (!sent)
        refuseRequest(opCode(), requestNotSent(QString()));
}
