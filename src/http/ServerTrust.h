#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

#include <optional>

// Whether to trust the certificate a recorder presents: the decision alone, with no socket.
// The recorders' certificates are self-signed, so they are trusted by their fingerprint:
// the one the caller knows, else the one pinned on first use.
namespace scoutrel::http {

struct TrustDecision {
    enum class Verdict {
        Trust,          // matches the pin (or the caller's fingerprint, already pinned)
        TrustAndPin,    // first use, or the caller's fingerprint that differs from the pin
        Refuse,
    } verdict = Verdict::Refuse;
    int errorCode = 0;  // a TrustErrorCode when refused
    QString why;        // names both fingerprints when refused
};

// `key` is the recorder's MAC text, used in the refusal's advice.
TrustDecision decideTrust(const QString &key, const QByteArray &presented,
                          const std::optional<QByteArray> &pinned,
                          const std::optional<QByteArray> &expected);

// The TLS errors that a self-signed certificate brings, and that a trusted fingerprint may
// pass over: each error is of those kinds and refers to `leaf` (or to no certificate).
bool onlySelfSignedErrors(const QList<QSslError> &errors, const QSslCertificate &leaf);

QByteArray sha256Of(const QSslCertificate &certificate);

}  // namespace scoutrel::http
