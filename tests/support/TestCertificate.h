#pragma once

// Fresh certificates for a test server, made with OpenSSL: every call gives a different one,
// as a recorder that was reset would. Self-signed, issued by a certificate authority nobody
// trusts (sent with its issuer, as some recorders do), or self-signed with a signature that
// does not hold.
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace scoutrel::test {

struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    QList<QSslCertificate> issuers; // sent after the leaf, in this order
};

inline QByteArray bioText(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

inline CertPtr makeCertificate(EVP_PKEY *key, const QString &commonName, X509 *issuer,
                               EVP_PKEY *issuerKey, bool authority)
{
    CertPtr cert(X509_new(), X509_free);
    static long serial = 1;
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    if (authority) {
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
        if (X509_EXTENSION *ext =
                X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, "critical,CA:TRUE")) {
            X509_add_ext(cert.get(), ext, -1);
            X509_EXTENSION_free(ext);
        }
    }
    if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) == 0)
        return CertPtr(nullptr, X509_free);
    return cert;
}

inline QSslCertificate toQt(X509 *cert)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), cert);
    return QSslCertificate(bioText(bio.get()), QSsl::Pem);
}

inline QSslKey toQt(EVP_PKEY *key)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return QSslKey(bioText(bio.get()), QSsl::Ec, QSsl::Pem);
}

inline TestCertificate makeSelfSignedCertificate(const QString &commonName)
{
    TestCertificate result;
    KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key)
        return result;
    const CertPtr cert = makeCertificate(key.get(), commonName, nullptr, nullptr, false);
    if (!cert)
        return result;
    result.certificate = toQt(cert.get());
    result.key = toQt(key.get());
    return result;
}

// A leaf issued by a certificate authority of its own, presented with that authority.
inline TestCertificate makeChainedCertificate(const QString &commonName)
{
    TestCertificate result;
    KeyPtr caKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
    KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!caKey || !key)
        return result;
    const CertPtr ca =
        makeCertificate(caKey.get(), QStringLiteral("Recorder maker CA"), nullptr, nullptr, true);
    if (!ca)
        return result;
    const CertPtr leaf = makeCertificate(key.get(), commonName, ca.get(), caKey.get(), false);
    if (!leaf)
        return result;
    result.certificate = toQt(leaf.get());
    result.key = toQt(key.get());
    result.issuers = {toQt(ca.get())};
    return result;
}

// Self-signed, but with one bit of its signature flipped: the handshake still proves the
// key, yet the certificate does not hold.
inline TestCertificate makeSelfSignedWithBrokenSignature(const QString &commonName)
{
    TestCertificate result = makeSelfSignedCertificate(commonName);
    QByteArray der = result.certificate.toDer();
    if (der.isEmpty())
        return result;
    // The signature's bit string ends the DER encoding.
    der[der.size() - 1] = char(der.at(der.size() - 1) ^ 0x01);
    result.certificate = QSslCertificate(der, QSsl::Der);
    return result;
}

} // namespace scoutrel::test
