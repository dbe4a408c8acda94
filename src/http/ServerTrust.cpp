/*
 * Decides whether a recorder's certificate is accepted by comparing the presented fingerprint with
 * an expected one, if given, or else with the pinned one. With neither, the presented fingerprint
 * is accepted and marked for pinning. Nothing is stored here: the verdict tells the caller whether
 * to pin, and a refusal carries an error code and a text for the user.
 */
#include "http/ServerTrust.h"

#include "http/CertificatePins.h"
#include "http/HttpError.h"

#include <QCryptographicHash>

namespace scoutrel::http {

namespace {

QString forgetAdvice(const QString &key)
{
    return QStringLiteral("If the recorder was reset or its certificate was replaced on purpose, "
                          "forget the old one with 'scoutrel-cli trust %1 --forget' and try "
                          "again.")
        .arg(key);
}

} // namespace

TrustDecision decideTrust(const QString &key, const QByteArray &presented,
                          const std::optional<QByteArray> &pinned,
                          const std::optional<QByteArray> &expected)
{
    // The refusing branches set only errorCode and why, so they rely on the verdict a new
    // TrustDecision starts with.
    TrustDecision decision;
    if (expected) {
        if (presented != *expected) {
            decision.errorCode = kCertificateUnexpected;
            decision.why = QStringLiteral("The certificate of recorder %1 is not the expected "
                                          "one: expected %2, presented %3.")
                               .arg(key, fingerprintText(*expected), fingerprintText(presented));
            return decision;
        }
        // An expected match overrides an older pin: pinned A with expected and presented B gives
        // TrustAndPin.
        decision.verdict = pinned && *pinned == presented ? TrustDecision::Verdict::Trust
                                                          : TrustDecision::Verdict::TrustAndPin;
        return decision;
    }
    if (!pinned) {
        decision.verdict = TrustDecision::Verdict::TrustAndPin;
        return decision;
    }
    if (*pinned == presented) {
        decision.verdict = TrustDecision::Verdict::Trust;
        return decision;
    }
    decision.errorCode = kCertificateChanged;
    decision.why =
        QStringLiteral("The certificate of recorder %1 has changed: pinned %2, "
                       "presented %3. %4")
            .arg(key, fingerprintText(*pinned), fingerprintText(presented), forgetAdvice(key));
    return decision;
}

QByteArray sha256Of(const QByteArray &der)
{
    // Hashes the bytes as given and returns 32 raw bytes, not hex text.
    return QCryptographicHash::hash(der, QCryptographicHash::Sha256);
}

} // namespace scoutrel::http
