#pragma once

#include <QString>

// The outcome of a failed HTTP request, handed to the delegates unchanged. No error text ever
// holds a password: URLs in it are redacted.
struct HttpError {
    QString domain;
    int code = 0;
    // What went wrong, in lower case without the host: "connection refused".
    QString description;
    // The server as "host:port", or empty when the request never had one.
    QString peer;
    // Whether the request was handed to the connection: the server may have received it and
    // acted on it, even though no reply came back. A request is never sent a second time.
    bool requestSent = false;
};

namespace scoutrel::http {

// Failures of the connection and of the reply's framing (NetworkErrorCode).
inline const QString kNetworkErrorDomain = QStringLiteral("ScoutrelHttpNetworkErrorDomain");
// A server certificate that is not the trusted one.
inline const QString kTrustErrorDomain = QStringLiteral("ScoutrelHttpTrustErrorDomain");
// Requests the transport or the client refused, or cut short, on its own account.
inline const QString kRequestErrorDomain = QStringLiteral("ScoutrelHttpRequestErrorDomain");

enum NetworkErrorCode : int {
    kConnectionRefused = 1,
    kHostNotFound = 2,
    kConnectFailed = 3,   // unreachable, or another failure before the connection stood
    kConnectionLost = 4,  // closed or reset before the whole reply came
    kMalformedReply = 5,  // not HTTP, or framing this client does not read
    kCompressedReply = 6, // a content coding that was not asked for
    kTlsHandshakeFailed = 7,
    kTlsFailed = 8, // after the handshake; a reply cut without the close alert too
};

enum RequestErrorCode : int {
    kInvalidUrl = 1,        // the URL text does not form an http or https URL
    kInvalidPortalHost = 2, // the recorder's portal address is not a host[:port]
    kStalled = 3,           // no data within the transfer time-out
    kDeadline = 4,          // the whole request took longer than its deadline
    kBodyTooLarge = 5,      // the reply body passed the limit of what it carries
    kInvalidCookie = 6,     // a cookie with control or non-ASCII characters
    kInvalidUserName = 7,   // a user name that Basic authentication cannot carry
    kTooManyRecords = 8,    // a reply listing more than a recorder can hold
    kDiskNotRead = 9,       // a disk to format whose storage id or partitions were not read
    kFormatStalled = 10,    // a format whose progress stopped changing
};

enum TrustErrorCode : int {
    kCertificateChanged = 1,    // differs from the pinned certificate
    kCertificateUnexpected = 2, // differs from the fingerprint the caller gave
    kCertificateRejected = 3,   // a certificate that cannot stand whatever its fingerprint
    kPinNotStored = 4,          // the trust file could not be written
};

} // namespace scoutrel::http
