#pragma once

#include <QString>

// The outcome of a failed HTTP request, handed to the delegates unchanged. No error text ever
// holds a password: URLs in it are redacted.
struct HttpError {
    QString domain;
    int code = 0;
    QString description;
};

namespace scoutrel::http {

// Failures of the HTTP client itself; `code` is the QNetworkReply::NetworkError.
inline const QString kNetworkErrorDomain = QStringLiteral("ScoutrelHttpNetworkErrorDomain");
// A server certificate that is not the trusted one.
inline const QString kTrustErrorDomain = QStringLiteral("ScoutrelHttpTrustErrorDomain");
// Requests the transport or the client refused, or cut short, on its own account.
inline const QString kRequestErrorDomain = QStringLiteral("ScoutrelHttpRequestErrorDomain");

enum RequestErrorCode : int {
    kInvalidUrl = 1,         // the URL text does not form an http or https URL
    kInvalidPortalHost = 2,  // the recorder's portal address is not a host[:port]
    kStalled = 3,            // no data within the transfer time-out
    kDeadline = 4,           // the whole request took longer than its deadline
    kBodyTooLarge = 5,       // the reply body passed the size limit
    kInvalidCookie = 6,      // a cookie with control or non-ASCII characters
};

enum TrustErrorCode : int {
    kCertificateChanged = 1,    // differs from the pinned certificate
    kCertificateUnexpected = 2, // differs from the fingerprint the caller gave
    kCertificateRejected = 3,   // a TLS error other than those of a self-signed certificate
    kPinNotStored = 4,          // the trust file could not be written
};

}  // namespace scoutrel::http
