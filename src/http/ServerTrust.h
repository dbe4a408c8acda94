#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Whether to trust the certificate a recorder presents: the decision alone, with no socket.
// The recorders' certificates are self-signed, so they are trusted by their fingerprint:
// the one the caller knows, else the one pinned on first use.
namespace scoutrel::http {

struct TrustDecision {
    enum class Verdict {
        Trust,       // matches the pin (or the caller's fingerprint, already pinned)
        TrustAndPin, // first use, or the caller's fingerprint that differs from the pin
        Refuse,
    } verdict = Verdict::Refuse;
    int errorCode = 0; // a TrustErrorCode when refused
    QString why;       // names both fingerprints when refused
};

// `key` is the recorder's MAC text, used in the refusal's advice.
TrustDecision decideTrust(const QString &key, const QByteArray &presented,
                          const std::optional<QByteArray> &pinned,
                          const std::optional<QByteArray> &expected);

// The SHA-256 fingerprint of a certificate in DER form.
QByteArray sha256Of(const QByteArray &der);

} // namespace scoutrel::http
