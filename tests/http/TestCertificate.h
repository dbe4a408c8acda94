/*
 * Generates an elliptic-curve key and an X.509 certificate, signs the certificate with that key,
 * and carries both through PEM text into Qt's own types. When the key, the certificate or the
 * signature cannot be made, the caller gets a pair of null objects instead of an error.
 */
#pragma once

// A fresh self-signed certificate for a test server, made with OpenSSL: every call gives a
// different one, as a recorder that was reset would.
#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace scoutrel::test {

struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
};

inline QByteArray bioText(BIO *bio)
{
    char *data = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes are copied out while the BIO still
    // exists.
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

inline TestCertificate makeSelfSignedCertificate(const QString &commonName)
{
    TestCertificate result;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert)
        return result;
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Valid from an hour ago, which tolerates a small clock difference, until 365 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    // The issuer is the subject itself, which makes the certificate self-signed. It is set before
    // signing because the signature covers it.
    X509_set_issuer_name(cert.get(), name);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return result;
    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(BIO_new(BIO_s_mem()), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(certBio.get(), cert.get());
    PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    result.certificate = QSslCertificate(bioText(certBio.get()), QSsl::Pem);
    result.key = QSslKey(bioText(keyBio.get()), QSsl::Ec, QSsl::Pem);
    return result;
}

}  // namespace scoutrel::test
