#pragma once

#include "config/RequestV15.h"
#include "config/TevoroConfig.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Configuration requests in protocol version 1.5: the 30-byte header, the password proved by
// a SHA-256 digest, the body enciphered with AES-256 (counter mode) under a key made from the
// password and the recorder's MAC, and one send to the broadcast address of every IPv4
// interface of the host, or to the recorder's address alone when the search reached it by
// unicast. Reception and completion are those of TevoroConfig.
class TevoroConfig15 : public TevoroConfig {
public:
    using Clock = std::function<scoutrel::TimeValue()>;
    using Cipher = scoutrel::CtrCipher;

    explicit TevoroConfig15(TevoroConfigDelegate *delegate, scoutrel::Timing timing = {});

    void verifyUser(const QString &user, const QString &password) override;
    using TevoroConfig::verifyUser; // the combined operation
    void changeUser(const QString &user, const QString &oldPassword, const QString &newName,
                    const QString &newPassword) override;
    void setBaseNetworkWithUser(const QString &user, const QString &password,
                                const TKelvaroReply *newSettings) override;
    // Version 1.5 has no commit request: nothing is sent, and the exchange ends at once with
    // retCode -1 and kConfigUnsupportedRequest in kConfigErrorDomain.
    void commitSettings(const QString &user, const QString &password) override;

    void makeCmdHead(quint8 *buffer, quint16 seq, quint16 opCode, quint16 bodyLength) override;
    void makeCmdHead(quint8 *buffer, quint16 seq, quint16 opCode, quint16 bodyLength,
                     qint64 timeStampSecond, qint32 timeStampUsecond);
    void makeBody(const QByteArray &data, quint8 *position);

    QString Sha256String(const QString &text) const;     // 64 lower-case hex digits
    QByteArray Sha256String2(const QString &text) const; // 32 digest bytes
    QString sha256HashFor(const QString &text) const;    // of the UTF-8 bytes up to a NUL
    // Writes the 32 digest bytes of: text, separator, _millis as "0X%lX".
    void makeSHA256(const QString &text, quint8 *position) const;
    std::optional<QByteArray> encryptString(const QByteArray &plain, const QString &key,
                                            const QByteArray &iv) const;
    std::optional<QString> decryptData(const QByteArray &data, const QString &key) const;

    const scoutrel::TimeValue &tv() const { return m_tv; }
    qint64 millis() const { return m_millis; }
    int seqN() const { return m_seqN; }

    // The system clock by default.
    void setClock(Clock clock);
    // AES-256 by default. A request the cipher fails on is never sent: the exchange ends at
    // once with retCode -1 and kConfigRequestNotMade in kConfigErrorDomain.
    void setCipher(Cipher cipher);

protected:
    // Version 1.5 broadcasts on every interface, so its socket is never bound to one.
    QHostAddress bindAddress() const override;

private:
    void readClock();
    // Sends the request, or refuses the operation when there is none to send.
    void sendOrRefuse(int opCode, const std::optional<QByteArray> &request);
    void sendToDestinations(const QByteArray &request);

    scoutrel::TimeValue m_tv;
    qint64 m_millis = 0;
    int m_seqN = 0;
    Clock m_clock;
    Cipher m_cipher;
};
