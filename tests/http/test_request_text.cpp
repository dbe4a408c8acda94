#include "http/RequestText.h"

#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <cstring>

using namespace scoutrel::http;
using namespace Qt::StringLiterals;

namespace {

// A recorder at 192.168.1.64 whose HTTP port is 8080, so a URL that wrongly takes 80 or
// 443, or the port bytes in the wrong order (36895), shows.
TKelvaroReply recorderAt(const quint8 (&ip)[4], quint8 portLow, quint8 portHigh)
{
    TKelvaroReply record;
    std::memset(&record, 0, sizeof record);
    std::memcpy(record.ip, ip, sizeof record.ip);
    record.httpPort[0] = portLow;
    record.httpPort[1] = portHigh;
    return record;
}

TKelvaroReply recorder8080()
{
    return recorderAt({192, 168, 1, 64}, 0x90, 0x1F);
}

TCameraInfo sampleCamera()
{
    TCameraInfo camera;
    camera.isAdded = u"ADDED-FLAG"_s;
    camera.ip = u"192.168.1.20"_s;
    camera.mac = u"00:11:22:33:44:55"_s;
    camera.brandName = u"Acme Cam"_s;
    camera.modelName = u"IPC-M2+"_s;
    camera.userName = u"admin"_s;
    camera.passWord = u"pa&s>>?"_s;
    camera.protocol = u"onvif"_s;
    camera.protocolType = u"tcp"_s;
    return camera;
}

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

} // namespace

class TestRequestText : public QObject {
    Q_OBJECT
private slots:
    void recorderUrls_followFormats_data();
    void recorderUrls_followFormats();
    void addCameraUrl_sendsModelTwiceAndNeverIsAdded();
    void addCameraUrl_credentialsRoundTrip_data();
    void addCameraUrl_credentialsRoundTrip();
    void cameraCredential_isBase64OfUtf8_data();
    void cameraCredential_isBase64OfUtf8();
    void formValue_keepsOnlyUnreserved_data();
    void formValue_keepsOnlyUnreserved();
    void portalRequests_byteForByte_data();
    void portalRequests_byteForByte();
    void portalHostProblem_acceptsHostAndPort_data();
    void portalHostProblem_acceptsHostAndPort();
    void portalHostProblem_refusesAnythingElse_data();
    void portalHostProblem_refusesAnythingElse();
    void portalHostProblem_showsTextSafely_data();
    void portalHostProblem_showsTextSafely();
    void redactUrl_hidesValuesButKnownOnes_data();
    void redactUrl_hidesValuesButKnownOnes();
    void redactUrlIn_replacesEveryWrittenForm();
};

void TestRequestText::recorderUrls_followFormats_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    const TKelvaroReply r = recorder8080();
    const QString http = u"http://192.168.1.64:8080/config/"_s;
    const QString https = u"https://192.168.1.64:443/config/"_s;

    QTest::newRow("0 registration status") << regStatusUrl(r) << http + u"cirrovaregstatus"_s;
    QTest::newRow("1 set registration")
        << setRegStatusUrl(r) << http + u"cirrovaregstatus?status=1"_s;
    QTest::newRow("2 storage slot 0")
        << storageInfoUrl(r, 0) << http + u"storageinfo?storageid=0"_s;
    QTest::newRow("2 storage slot 1")
        << storageInfoUrl(r, 1) << http + u"storageinfo?storageid=1"_s;
    QTest::newRow("3 format") << formatUrl(r, u"sda 1"_s)
                              << http + u"storageformat?storageid=sda%201&partition=0&fs=2"_s;
    QTest::newRow("3 format, absent storage id")
        << formatUrl(r, std::nullopt) << http + u"storageformat?storageid=&partition=0&fs=2"_s;
    QTest::newRow("4 format poll") << formatPollUrl(r) << http + u"storageformatpoll"_s;
    QTest::newRow("5 portal information") << cirrovaInfoUrl(r) << http + u"cirrovaportal"_s;
    QTest::newRow("6 account over https on 443")
        << cirrovaAccountUrl(r, u"user@example.com"_s, u"p&ss w=rd%1"_s)
        << https +
               u"cirrovareginfo?email=user%40example.com&password=p%26ss%20w%3Drd%251&status=1"_s;
    QTest::newRow("7 discovery over https on 443")
        << cameraDiscoveryUrl(r) << https + u"cirrovadiscovery"_s;
    QTest::newRow("8 add camera")
        << addCameraUrl(r, 3, sampleCamera())
        << http + u"addavdev?avdevid=3&avdevname=IPC-M2%2B&hostname=192.168.1.20"
                  "&hostid=00%3A11%3A22%3A33%3A44%3A55&protocol=onvif&protocoltype=tcp"
                  "&account=YWRtaW4%3D&pass=cGEmcz4%2BPw%3D%3D&brand=Acme%20Cam"
                  "&product=IPC-M2%2B"_s;
    QTest::newRow("8 add camera with every field absent")
        << addCameraUrl(r, 0, TCameraInfo{})
        << http + u"addavdev?avdevid=0&avdevname=&hostname=&hostid=&protocol=&protocoltype="
                  "&account=&pass=&brand=&product="_s;
    QTest::newRow("9 delete camera") << delCameraUrl(r, 12) << http + u"delavdev?avdevid=12"_s;

    const TKelvaroReply highPort = recorderAt({10, 0, 0, 7}, 0x01, 0xC0);
    QTest::newRow("port bytes are unsigned little-endian")
        << regStatusUrl(highPort) << u"http://10.0.0.7:49153/config/cirrovaregstatus"_s;
    QTest::newRow("https ignores even port 80")
        << cameraDiscoveryUrl(recorderAt({10, 0, 0, 7}, 80, 0))
        << u"https://10.0.0.7:443/config/cirrovadiscovery"_s;
}

void TestRequestText::recorderUrls_followFormats()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(url, expected);
    QVERIFY2(QUrl(url, QUrl::StrictMode).isValid(), qPrintable(url));
}

void TestRequestText::addCameraUrl_sendsModelTwiceAndNeverIsAdded()
{
    const QString url = addCameraUrl(recorder8080(), 5, sampleCamera());
    const QUrlQuery query(QUrl(url, QUrl::StrictMode));
    QStringList keys;
    for (const auto &item : query.queryItems())
        keys.append(item.first);
    QCOMPARE(keys,
             (QStringList{u"avdevid"_s, u"avdevname"_s, u"hostname"_s, u"hostid"_s, u"protocol"_s,
                          u"protocoltype"_s, u"account"_s, u"pass"_s, u"brand"_s, u"product"_s}));
    QCOMPARE(query.queryItemValue(u"avdevname"_s, QUrl::FullyDecoded), u"IPC-M2+"_s);
    QCOMPARE(query.queryItemValue(u"product"_s, QUrl::FullyDecoded), u"IPC-M2+"_s);
    QVERIFY(!url.contains(u"ADDED"_s));
}

void TestRequestText::addCameraUrl_credentialsRoundTrip_data()
{
    QTest::addColumn<OptionalText>("user");
    QTest::addColumn<OptionalText>("password");
    QTest::newRow("ampersand and equals") << OptionalText(u"admin"_s) << OptionalText(u"a&b=c&d"_s);
    QTest::newRow("Base64 with + and padding")
        << OptionalText(u"op"_s) << OptionalText(u"pa&s>>?"_s);
    QTest::newRow("non-ASCII") << OptionalText(u"\u00fcser"_s) << OptionalText(u"\u20ac&\u00fc"_s);
    QTest::newRow("absent user, percent in password")
        << OptionalText() << OptionalText(u"100%&%41"_s);
    QTest::newRow("both absent") << OptionalText() << OptionalText();
    QTest::newRow("both empty") << OptionalText(QString()) << OptionalText(QString());
}

// What the recorder reads back: the query value decoded, then the Base64 decoded.
void TestRequestText::addCameraUrl_credentialsRoundTrip()
{
    QFETCH(OptionalText, user);
    QFETCH(OptionalText, password);
    TCameraInfo camera = sampleCamera();
    camera.userName = user;
    camera.passWord = password;
    const QUrlQuery query(QUrl(addCameraUrl(recorder8080(), 1, camera), QUrl::StrictMode));
    QVERIFY(query.hasQueryItem(u"account"_s));
    QVERIFY(query.hasQueryItem(u"pass"_s));
    QCOMPARE(query.queryItems().size(), 10);
    const auto decoded = [&query](const QString &key) {
        return QString::fromUtf8(
            QByteArray::fromBase64(query.queryItemValue(key, QUrl::FullyDecoded).toLatin1()));
    };
    QCOMPARE(decoded(u"account"_s), user.value_or(QString()));
    QCOMPARE(decoded(u"pass"_s), password.value_or(QString()));
}

void TestRequestText::cameraCredential_isBase64OfUtf8_data()
{
    QTest::addColumn<OptionalText>("text");
    QTest::addColumn<QString>("base64");
    QTest::newRow("absent") << OptionalText() << QString();
    QTest::newRow("empty") << OptionalText(QString()) << QString();
    QTest::newRow("padded") << OptionalText(u"admin"_s) << u"YWRtaW4="_s;
    QTest::newRow("UTF-8, not Latin-1") << OptionalText(u"\u00fc"_s) << u"w7w="_s;
    QTest::newRow("standard alphabet") << OptionalText(u"pa&s>>?"_s) << u"cGEmcz4+Pw=="_s;
}

void TestRequestText::cameraCredential_isBase64OfUtf8()
{
    QFETCH(OptionalText, text);
    QFETCH(QString, base64);
    QCOMPARE(cameraCredential(text), base64);
}

void TestRequestText::formValue_keepsOnlyUnreserved_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("unreserved kept") << u"AZaz09-._~"_s << u"AZaz09-._~"_s;
    QTest::newRow("at sign") << u"user@example.com"_s << u"user%40example.com"_s;
    QTest::newRow("space is %20, not +") << u"a b"_s << u"a%20b"_s;
    QTest::newRow("plus") << u"a+b"_s << u"a%2Bb"_s;
    QTest::newRow("ampersand and equals") << u"&="_s << u"%26%3D"_s;
    QTest::newRow("percent") << u"100%"_s << u"100%25"_s;
    QTest::newRow("URL delimiters") << u"/?#:[]"_s << u"%2F%3F%23%3A%5B%5D"_s;
    QTest::newRow("sub-delimiters") << u"!$'()*,;"_s << u"%21%24%27%28%29%2A%2C%3B"_s;
    QTest::newRow("control characters") << u"\r\n\t"_s << u"%0D%0A%09"_s;
    QTest::newRow("two-byte UTF-8, upper-case hex") << u"\u00e9"_s << u"%C3%A9"_s;
    QTest::newRow("three-byte UTF-8") << u"\u20ac"_s << u"%E2%82%AC"_s;
    QTest::newRow("four-byte UTF-8") << u"\U0001F600"_s << u"%F0%9F%98%80"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestRequestText::formValue_keepsOnlyUnreserved()
{
    QFETCH(QString, value);
    QFETCH(QString, encoded);
    QCOMPARE(formValue(value), encoded);
    QCOMPARE(formValue(OptionalText(value)), encoded);
}

void TestRequestText::portalRequests_byteForByte_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    const QString host = u"portal.example.com:8080"_s;

    QTest::newRow("10 sign-in URL")
        << portalSigninUrl(host) << u"http://portal.example.com:8080/account/?signin"_s;
    QTest::newRow("11 add URL") << portalAddUrl(host)
                                << u"http://portal.example.com:8080/account/?add"_s;
    QTest::newRow("12 sign-up URL")
        << portalSignupUrl(host) << u"http://portal.example.com:8080/signin"_s;
    QTest::newRow("sign-in body, final & before the blank line")
        << signinBody(u"2.4.1"_s, u"en"_s, u"a@b.example"_s, u"p&s s"_s)
        << u"client=wizard&wizard_version=2.4.1&lang=en&email=a%40b.example&password=p%26s%20s&\r\n\r\n"_s;
    QTest::newRow("sign-in body, placeholders in values stay as they are")
        << signinBody(u"%1"_s, u"%2"_s, u"%3@x"_s, u"%4"_s)
        << u"client=wizard&wizard_version=%251&lang=%252&email=%253%40x&password=%254&\r\n\r\n"_s;
    QTest::newRow("add body") << addBody(u"2.4.1"_s, u"pt-BR"_s, OptionalText(u"NVR 42"_s),
                                         u"d+p=w"_s, OptionalText(u"ab/12"_s))
                              << u"client=wizard&wizard_version=2.4.1&lang=pt-BR&talvo_no=NVR%2042"
                                 "&device_password=d%2Bp%3Dw&dfp=ab%2F12&\r\n\r\n"_s;
    QTest::newRow("add body with absent portal number and dfp")
        << addBody(u"2.4.1"_s, u"en"_s, std::nullopt, QString(), std::nullopt)
        << u"client=wizard&wizard_version=2.4.1&lang=en&talvo_no=&device_password=&dfp=&\r\n\r\n"_s;
    QTest::newRow("sign-up body, no final &")
        << signupBody(u"2.4.1"_s, u"de"_s, u"neu@example.com"_s, u"pw 1"_s, u"pw 1"_s,
                      u"J\u00fcrgen"_s, u"O'Neil&Co"_s)
        << u"client=wizard&wizard_version=2.4.1&lang=de&action=sign-up&accept=accept"
           "&email=neu%40example.com&password=pw%201&password_verify=pw%201"
           "&name_first=J%C3%BCrgen&name_last=O%27Neil%26Co\r\n\r\n"_s;
    QTest::newRow("cookie holds the key unchanged")
        << addCookie(u"4f2a=9c; x%20"_s) << u"cirrova=4f2a=9c; x%20"_s;
}

void TestRequestText::portalRequests_byteForByte()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestRequestText::portalHostProblem_acceptsHostAndPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    const QString label63 = QString(63, u'a');
    // 63 + 1 + 63 + 1 + 63 + 1 + 61 = 253 characters.
    const QString name253 = label63 + u'.' + label63 + u'.' + label63 + u'.' + QString(61, u'b');
    QTest::newRow("name") << u"portal.example.com"_s << u"portal.example.com"_s << -1;
    QTest::newRow("name and port")
        << u"portal.example.com:8080"_s << u"portal.example.com"_s << 8080;
    QTest::newRow("one label") << u"localhost"_s << u"localhost"_s << -1;
    QTest::newRow("mixed case") << u"Portal.Example.COM"_s << u"portal.example.com"_s << -1;
    QTest::newRow("hyphens and digits inside")
        << u"eu-1.portal2.example"_s << u"eu-1.portal2.example"_s << -1;
    QTest::newRow("digits first in a label not the last")
        << u"3com.example"_s << u"3com.example"_s << -1;
    QTest::newRow("IPv4") << u"10.77.0.50"_s << u"10.77.0.50"_s << -1;
    QTest::newRow("IPv4 and port 80") << u"10.77.0.50:80"_s << u"10.77.0.50"_s << 80;
    QTest::newRow("zero octets") << u"0.0.0.0"_s << u"0.0.0.0"_s << -1;
    QTest::newRow("top octets and top port")
        << u"255.255.255.255:65535"_s << u"255.255.255.255"_s << 65535;
    QTest::newRow("port 1") << u"x:1"_s << u"x"_s << 1;
    QTest::newRow("63-character label") << label63 + u".com"_s << label63 + u".com"_s << -1;
    QTest::newRow("253-character name") << name253 << name253 << -1;
}

// The engine builds the portal URL from an accepted host, and the transport parses URLs
// strictly: the host must come through as it stands.
void TestRequestText::portalHostProblem_acceptsHostAndPort()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    const std::optional<QString> problem = portalHostProblem(OptionalText(text));
    QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
    const QUrl url(portalSigninUrl(text), QUrl::StrictMode);
    QVERIFY(url.isValid());
    QCOMPARE(url.host(), host);
    QCOMPARE(url.port(), port);
    QCOMPARE(url.path(), u"/account/"_s);
    QCOMPARE(url.query(), u"signin"_s);
}

void TestRequestText::portalHostProblem_refusesAnythingElse_data()
{
    QTest::addColumn<OptionalText>("text");
    QTest::addColumn<QString>("reason"); // a word the refusal must hold
    const auto row = [](const char *name, const OptionalText &text, const QString &reason) {
        QTest::newRow(name) << text << reason;
    };
    row("absent", std::nullopt, u"no portal address"_s);
    row("empty", QString(), u"empty"_s);
    row("http scheme", u"http://portal.example.com"_s, u"scheme"_s);
    row("https scheme and port", u"https://portal.example.com:443"_s, u"scheme"_s);
    row("user", u"user@portal.example.com"_s, u"user info"_s);
    row("user and password", u"me:pw@portal.example.com"_s, u"user info"_s);
    row("path", u"portal.example.com/account"_s, u"path"_s);
    row("trailing slash", u"portal.example.com/"_s, u"path"_s);
    row("backslash", u"portal.example.com\\x"_s, u"path"_s);
    row("query", u"portal.example.com?x=1"_s, u"query"_s);
    row("fragment", u"portal.example.com#top"_s, u"fragment"_s);
    row("bracketed IPv6", u"[::1]"_s, u"IPv6"_s);
    row("bracketed IPv6 and port", u"[fe80::1]:80"_s, u"IPv6"_s);
    row("bare IPv6", u"fe80::1"_s, u"IPv6"_s);
    row("space", u"portal example.com"_s, u"space"_s);
    row("tab", u"portal\texample.com"_s, u"control"_s);
    row("header injection", u"portal.example.com\r\nHost: evil"_s, u"control"_s);
    row("NUL", QString::fromLatin1("portal\0.com", 11), u"control"_s);
    row("non-ASCII name", u"b\u00fccher.example"_s, u"ASCII"_s);
    row("empty port", u"portal.example.com:"_s, u"empty port"_s);
    row("port 0", u"portal.example.com:0"_s, u"1 to 65535"_s);
    row("port 65536", u"portal.example.com:65536"_s, u"1 to 65535"_s);
    row("port with leading zero", u"portal.example.com:080"_s, u"1 to 65535"_s);
    row("long port", u"portal.example.com:000000000000000080"_s, u"1 to 65535"_s);
    row("port with letters", u"portal.example.com:80a"_s, u"decimal"_s);
    row("signed port", u"portal.example.com:+80"_s, u"decimal"_s);
    row("two ports", u"portal.example.com:80:81"_s, u"':'"_s);
    row("port without host", u":8080"_s, u"no host"_s);
    row("label starting with hyphen", u"-portal.example.com"_s, u"'-'"_s);
    row("label ending with hyphen", u"portal-.example.com"_s, u"'-'"_s);
    row("empty label", u"portal..example.com"_s, u"between dots"_s);
    row("trailing dot", u"portal.example.com."_s, u"between dots"_s);
    row("leading dot", u".example.com"_s, u"between dots"_s);
    row("64-character label", QString(64, u'a') + u".com"_s, u"63"_s);
    row("254-character name",
        QString(63, u'a') + u'.' + QString(63, u'a') + u'.' + QString(63, u'a') + u'.' +
            QString(62, u'b'),
        u"253"_s);
    row("underscore", u"my_portal.example.com"_s, u"not allowed"_s);
    row("punycode label", u"xn--bcher-kva.example"_s, u"'--'"_s);
    row("octet above 255", u"256.1.1.1"_s, u"IPv4"_s);
    row("three octets", u"10.0.1"_s, u"IPv4"_s);
    row("five octets", u"10.0.0.1.5"_s, u"IPv4"_s);
    row("leading-zero octet", u"010.0.0.1"_s, u"IPv4"_s);
    row("one number", u"2130706433"_s, u"IPv4"_s);
    row("empty octet", u"10..0.1"_s, u"IPv4"_s);
    row("hex octet", u"0x7f.0.0.1"_s, u"address"_s);
    row("name ending in a number", u"portal.123"_s, u"address"_s);
}

void TestRequestText::portalHostProblem_refusesAnythingElse()
{
    QFETCH(OptionalText, text);
    QFETCH(QString, reason);
    const std::optional<QString> problem = portalHostProblem(text);
    QVERIFY(problem.has_value());
    QVERIFY2(problem->contains(reason), qPrintable(*problem));
    QVERIFY2(!hasControlCharacter(*problem), qPrintable(*problem));
    QVERIFY2(problem->size() <= 200, qPrintable(*problem));
}

void TestRequestText::portalHostProblem_showsTextSafely_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("the offending text, quoted")
        << u"http://evil.example"_s << u"\"http://evil.example\""_s;
    QTest::newRow("control characters escaped")
        << u"p\r\nX-Evil: 1"_s << u"\"p\\x0D\\x0AX-Evil: 1\""_s;
    QTest::newRow("quotes and backslashes escaped") << u"a\"b\\c"_s << u"\"a\\\"b\\\\c\""_s;
    QTest::newRow("non-ASCII escaped") << u"\u00fc.example"_s << u"\"\\u00FC.example\""_s;
    QTest::newRow("long text cut")
        << u"/"_s + QString(500, u'x') << u"\"/"_s + QString(47, u'x') + u"\"..."_s;
}

void TestRequestText::portalHostProblem_showsTextSafely()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    const std::optional<QString> problem = portalHostProblem(OptionalText(text));
    QVERIFY(problem.has_value());
    QVERIFY2(problem->contains(shown), qPrintable(*problem));
}

void TestRequestText::redactUrl_hidesValuesButKnownOnes_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("redacted");
    const TKelvaroReply r = recorder8080();
    QTest::newRow("account e-mail and password")
        << cirrovaAccountUrl(r, u"me@example.com"_s, u"s3cret"_s)
        << u"https://192.168.1.64:443/config/cirrovareginfo?email=***&password=***&status=1"_s;
    QTest::newRow("add camera keeps only the slot")
        << addCameraUrl(r, 4, sampleCamera())
        << u"http://192.168.1.64:8080/config/addavdev?avdevid=4&avdevname=***&hostname=***"
           "&hostid=***&protocol=***&protocoltype=***&account=***&pass=***&brand=***"
           "&product=***"_s;
    QTest::newRow("format values are no secret")
        << formatUrl(r, u"sda"_s)
        << u"http://192.168.1.64:8080/config/storageformat?storageid=sda&partition=0&fs=2"_s;
    QTest::newRow("no query") << regStatusUrl(r) << regStatusUrl(r);
    QTest::newRow("a key without value stays")
        << portalAddUrl(u"portal.example.com"_s) << u"http://portal.example.com/account/?add"_s;
    QTest::newRow("keys compared exactly") << u"http://h/x?Status=1&statusx=2&status=3"_s
                                           << u"http://h/x?Status=***&statusx=***&status=3"_s;
    QTest::newRow("empty values too")
        << u"http://h/x?pass=&a=1"_s << u"http://h/x?pass=***&a=***"_s;
    QTest::newRow("user info and fragment dropped")
        << u"http://me:pw@h:81/x?token=abc#pw"_s << u"http://h:81/x?token=***"_s;
    QTest::newRow("not a URL") << u"no url ? pw=1"_s << u"no url ? pw=***"_s;
}

void TestRequestText::redactUrl_hidesValuesButKnownOnes()
{
    QFETCH(QString, url);
    QFETCH(QString, redacted);
    QCOMPARE(redactUrl(url), redacted);
}

void TestRequestText::redactUrlIn_replacesEveryWrittenForm()
{
    const QString url = cirrovaAccountUrl(recorder8080(), u"me +x@example.com"_s, u"pass word&1"_s);
    const QString redacted = redactUrl(url);
    const QString qtForm = QUrl(url).toString();
    // The fixture only proves something while Qt writes the URL differently from the raw text.
    QVERIFY(qtForm != url);
    QVERIFY(qtForm.contains(u"pass word"_s));

    const QString text =
        u"Error transferring "_s + qtForm + u" - server replied: Forbidden ("_s + url + u")"_s;
    const QString result = redactUrlIn(text, url);
    QCOMPARE(result, u"Error transferring "_s + redacted + u" - server replied: Forbidden ("_s +
                         redacted + u")"_s);
    for (const QString &secret :
         {u"pass"_s + u' ' + u"word"_s, u"pass%20word"_s, u"example.com&"_s})
        QVERIFY2(!result.contains(secret), qPrintable(result));

    QCOMPARE(redactUrlIn(u"Connection refused"_s, url), u"Connection refused"_s);
    QCOMPARE(redactUrlIn(u"Connection refused"_s, QString()), u"Connection refused"_s);
}

QTEST_APPLESS_MAIN(TestRequestText)
#include "test_request_text.moc"
