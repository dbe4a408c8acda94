// The recorders' self-signed HTTPS identities as a TLS client sees them.
#include "SimTls.h"

#include <QDateTime>
#include <QSslCertificate>
#include <QSslCertificateExtension>
#include <QSslKey>
#include <QTest>

using namespace scoutrel::sim;

// Makes identities with makeSelfSignedIdentity and reads their PEM text back through Qt's TLS
// classes, so badly encoded output shows up as a null certificate or key. One test checks a single
// identity's address, dates and key; the other compares two identities made for the same address.
class TestSimTls : public QObject {
    Q_OBJECT
private slots:
    void selfSigned_forTheAddressForTenYears();
    void everyCallMakesANewKey();
};

void TestSimTls::selfSigned_forTheAddressForTenYears()
{
    QString why;
    const auto identity = makeSelfSignedIdentity(QStringLiteral("10.77.0.51"), &why);
    // Ends the test on failure, before the empty optional would be dereferenced below.
    QVERIFY2(identity.has_value(), qPrintable(why));
    const QSslCertificate certificate(identity->certificatePem, QSsl::Pem);
    QVERIFY(!certificate.isNull());
    QVERIFY(certificate.isSelfSigned());
    QCOMPARE(certificate.subjectInfo(QSslCertificate::CommonName),
             QStringList{QStringLiteral("10.77.0.51")});
    QCOMPARE(certificate.subjectAlternativeNames().values(QSsl::IpAddressEntry),
             QList<QString>{QStringLiteral("10.77.0.51")});
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVERIFY(qAbs(certificate.effectiveDate().secsTo(now)) < 60);
    // Ten years of 365 days are 3650 days; calendar years add up to three leap days, hence 3653 at
    // most.
    const qint64 days = certificate.effectiveDate().daysTo(certificate.expiryDate());
    QVERIFY2(days >= 3650 && days <= 3653, qPrintable(QString::number(days)));

    const QSslKey key(identity->keyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    QVERIFY(!key.isNull());
    QCOMPARE(key.length(), 256);
    QCOMPARE(certificate.publicKey().algorithm(), QSsl::Ec);
    QCOMPARE(certificate.publicKey().length(), 256);
}

void TestSimTls::everyCallMakesANewKey()
{
    QString why;
    const auto a = makeSelfSignedIdentity(QStringLiteral("10.77.0.50"), &why);
    const auto b = makeSelfSignedIdentity(QStringLiteral("10.77.0.50"), &why);
    QVERIFY(a && b);
    QVERIFY(a->keyPem != b->keyPem);
    const QSslCertificate ca(a->certificatePem, QSsl::Pem), cb(b->certificatePem, QSsl::Pem);
    QVERIFY(ca.digest(QCryptographicHash::Sha256) != cb.digest(QCryptographicHash::Sha256));
    // Both certificates have the same issuer name, and a certificate is identified by issuer and
    // serial number together, so the serial has to differ.
    QVERIFY(ca.serialNumber() != cb.serialNumber());
}

QTEST_MAIN(TestSimTls)
#include "test_sim_tls.moc"
