#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

// The client side of one TLS connection over OpenSSL, with no socket: cipher bytes go in with
// receive() and come out of takeOutgoing(), plain bytes go in with write() and come out of
// read(). The caller carries the bytes over its own socket. Keeping TLS in our hands tells a
// sure end (the server's close alert) apart from a connection that was merely cut, and lets
// the caller judge a recorder's certificate by its fingerprint alone.
namespace scoutrel::http {

class TlsSession {
public:
    // PeerJudged: no certificate check in the handshake; the caller decides by the leaf's
    // fingerprint once the handshake is done. System: the system's trusted roots and the
    // host's name or address, as a browser checks them.
    enum class Check { PeerJudged, System };

    enum class Progress {
        Pending, // needs more bytes from the server
        Ready,   // the handshake is done (handshake()), or plain bytes were read (read())
        Closed,  // the server sent its close alert: a sure end
        Failed,  // see error()
    };

    // `host` is the name or address connected to (for System, and for the server name where
    // it is a name). None, with `why`, when OpenSSL cannot make the session.
    static std::unique_ptr<TlsSession> create(Check check, const QString &host, QString *why);
    ~TlsSession();
    TlsSession(const TlsSession &) = delete;
    TlsSession &operator=(const TlsSession &) = delete;

    // Cipher bytes from the server.
    void receive(QByteArrayView bytes);
    // The transport ended; reads after this report Closed only when the close alert came.
    void transportEnded();

    [[nodiscard]] Progress handshake();
    bool handshakeDone() const;
    // Plain bytes for the server; false (see error()) when they cannot be sent.
    [[nodiscard]] bool write(QByteArrayView plain);
    // Appends what the server sent so far to `plain`.
    [[nodiscard]] Progress read(QByteArray *plain);
    // Cipher bytes to send now (handshake records, written data, alerts).
    QByteArray takeOutgoing();

    // The server's leaf certificate (DER), empty before the handshake.
    QByteArray peerLeafDer() const;
    // Why the leaf cannot stand even when its fingerprint is trusted (a self-signed leaf
    // whose signature does not hold), or the empty text.
    QString leafProblem() const;
    QString error() const { return m_error; }

private:
    struct Handles;
    explicit TlsSession(std::unique_ptr<Handles> handles);
    Progress failWith(const QString &what);

    std::unique_ptr<Handles> m_handles;
    QString m_error;
    bool m_closeAlert = false;
};

} // namespace scoutrel::http
