/*
 * Builds a self-signed certificate with OpenSSL in a fixed order: key, certificate fields, names,
 * signature, then PEM text. The signature covers the fields and the extension, so anything added
 * to the certificate must be set before X509_sign. The OpenSSL objects are held by the unique_ptr
 * aliases, so an early return through refuse frees whatever was made up to then.
 */
#include "SimTls.h"

#include "SimBytes.h"

#include <memory>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace scoutrel::sim {

namespace {

// Makes the free function part of the deleter's type, so no function pointer has to be stored or
// passed when a handle is created.
template <auto Free> struct Deleter {
    template <typename T> void operator()(T *p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using Number = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

// 3650 days plus 3, or 315,619,200 seconds; ten years contain at most three leap days.
constexpr long kTenYears = 10L * 365 * 24 * 3600 + 3 * 24 * 3600; // with the leap days

QString openSslError(const char *step)
{
    // Takes the oldest queued error, then empties the queue so that leftovers do not turn up in
    // the message of a later failure.
    const unsigned long code = ERR_get_error();
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return QStringLiteral("%1 failed: %2").arg(QLatin1String(step), QLatin1String(text));
}

// Copies the bytes, because BIO_get_mem_data only lends a pointer into memory the BIO frees.
QByteArray drain(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, qsizetype(size)) : QByteArray();
}

} // namespace

std::optional<TlsIdentity> makeSelfSignedIdentity(const QString &address, QString *why)
{
    auto refuse = [why](const QString &reason) -> std::optional<TlsIdentity> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const Key key(EVP_EC_gen("P-256"));
    if (!key)
        return refuse(openSslError("EC key generation"));
    const Certificate cert(X509_new());
    const Number serial(BN_new());
    // Version numbers are stored from zero, so 2 means X.509 v3, which the extension below
    // requires. A serial of at most 63 bits stays positive in eight bytes.
    if (!cert || !serial || !X509_set_version(cert.get(), 2) ||
        !BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) ||
        !X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), kTenYears) ||
        !X509_set_pubkey(cert.get(), key.get()))
        return refuse(openSslError("certificate set-up"));
    const QByteArray cn = address.toUtf8();
    // The name still belongs to the certificate and must not be freed here. Using it as issuer too
    // is what makes the certificate self-issued.
    X509_NAME *name = X509_get_subject_name(cert.get());
    if (!X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char *>(cn.constData()),
                                    int(cn.size()), -1, 0) ||
        !X509_set_issuer_name(cert.get(), name))
        return refuse(openSslError("certificate name"));
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
    // Text that quadFromText accepts becomes an IP: entry and the rest a DNS: entry, since TLS
    // clients compare a numeric address with IP entries.
    const QByteArray altName = (quadFromText(address) ? "IP:" : "DNS:") + cn;
    const Extension ext(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, altName.constData()));
    if (!ext || !X509_add_ext(cert.get(), ext.get(), -1))
        return refuse(openSslError("subject alternative name"));
    if (!X509_sign(cert.get(), key.get(), EVP_sha256()))
        return refuse(openSslError("certificate signature"));

    const Bio certBio(BIO_new(BIO_s_mem()));
    const Bio keyBio(BIO_new(BIO_s_mem()));
    // With no cipher given, the key is written unencrypted, in the PEM form specific to its key
    // type.
    if (!certBio || !keyBio || !PEM_write_bio_X509(certBio.get(), cert.get()) ||
        !PEM_write_bio_PrivateKey_traditional(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                              nullptr))
        return refuse(openSslError("PEM output"));
    return TlsIdentity{drain(certBio.get()), drain(keyBio.get())};
}

} // namespace scoutrel::sim
