#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The recorders' HTTPS identities: a self-signed certificate and its key, in PEM.
namespace scoutrel::sim {

struct TlsIdentity {
    QByteArray certificatePem;
    QByteArray keyPem;
};

// A fresh EC P-256 key and a self-signed certificate for it: subject CN and subject
// alternative name the recorder's address (or a host name), valid from now for ten years, a random
// serial. Every call makes a new key, so a restarted simulator presents a certificate of its own.
// None, with OpenSSL's reason, when generation fails.
std::optional<TlsIdentity> makeSelfSignedIdentity(const QString &address, QString *why);

} // namespace scoutrel::sim
