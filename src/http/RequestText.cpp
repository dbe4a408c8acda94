/*
 * Builds the request URLs, form bodies and cookie text for recorder and portal, checks the portal
 * address a recorder reports, and masks URLs for display. Recorder URLs append an endpoint to a
 * shared base; text values in queries and bodies pass through formValue(), integers are printed in
 * decimal. Portal URLs take the host as it stands, so portalHostProblem() must have accepted it
 * first; that check runs an ordered chain of tests and reports the first failure. redactUrl()
 * masks one URL, and redactUrlIn() uses it to mask that URL inside a longer text. No mutable state
 * is shared.
 */
#include "http/RequestText.h"

#include "support/UtilMethod.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <algorithm>
#include <array>

namespace scoutrel::http {

namespace {

// Every URL below is built by concatenation, never by chained QString::arg(): an encoded
// value such as "%40" would otherwise be taken for a placeholder of a later arg().
QString recorderBaseFor(const QString &scheme, const TKelvaroReply &recorder, int port)
{
    // The port is written even when it is the scheme's default, and the base ends in a slash, so
    // callers append the endpoint name without one.
    return scheme + QStringLiteral("://") + UtilMethod::ipToString(recorder.ip) + u':' +
           QString::number(port) + QStringLiteral("/config/");
}

QString portalUrl(const QString &host, const QString &pathAndQuery)
{
    return QStringLiteral("http://") + host + pathAndQuery;
}

// --- portal host check -----------------------------------------------------------------------

constexpr qsizetype kMaxHostLength = 253;
constexpr qsizetype kMaxLabelLength = 63;
// Counts characters taken from the input, not written: an escape can turn one of them into six.
constexpr qsizetype kShownCharacters = 48;

bool isAsciiDigit(QChar c)
{
    // A plain range test, because QChar::isDigit() also accepts the decimal digits of other
    // scripts.
    return c >= u'0' && c <= u'9';
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isControlOrSpace(QChar c)
{
    // isSpace() also covers separators beyond ASCII such as U+00A0, so the address check reports
    // those as a space before it reaches its ASCII test.
    return c.unicode() < 0x20 || c.unicode() == 0x7F || c.isSpace();
}

QString hexCode(char16_t code, int width)
{
    // Pads on the left to a fixed width: code 10 gives "0A" at width 2, and U+00E9 gives "00E9" at
    // width 4.
    return QString::number(code, 16).toUpper().rightJustified(width, u'0');
}

// The text as a refusal may show it: quoted, control and non-ASCII characters escaped, cut
// short, so a hostile address can neither garble a terminal nor flood a dialog.
QString shownText(const QString &text)
{
    QString shown = QStringLiteral("\"");
    const qsizetype count = qMin(text.size(), kShownCharacters);
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t c = text.at(i).unicode();
        // The backslash is escaped too, so that a literal "\x0A" in the address can be told from
        // an escape added here.
        if (c == u'"' || c == u'\\') {
            shown += u'\\';
            shown += QChar(c);
        } else if (c < 0x20 || c == 0x7F) {
            shown += QStringLiteral("\\x") + hexCode(c, 2);
        } else if (c > 0x7E) {
            shown += QStringLiteral("\\u") + hexCode(c, 4);
        } else {
            shown += QChar(c);
        }
    }
    shown += u'"';
    // The dots stand outside the closing quote and so cannot be read as part of the address: 60
    // characters show 48, then the quote and the dots.
    if (text.size() > count)
        shown += QStringLiteral("...");
    return shown;
}

// One dotted IPv4 octet: 0 to 255 in one to three digits, no leading zero, so that no
// octal or padded reading can make it name another address.
bool isOctet(QStringView piece)
{
    // The length limit comes before toInt(), so the number converted below is at most 999 and
    // cannot overflow.
    if (piece.isEmpty() || piece.size() > 3)
        return false;
    for (const QChar c : piece) {
        if (!isAsciiDigit(c))
            return false;
    }
    // A single "0" passes, while "00" and "010" do not.
    if (piece.size() > 1 && piece.front() == u'0')
        return false;
    return piece.toInt() <= 255;
}

bool isDottedIpv4(QStringView host)
{
    const QList<QStringView> pieces = host.split(u'.');
    // split() keeps empty pieces: "1.2.3.4." has five and fails here, "1..2.3" has four and fails
    // in isOctet().
    if (pieces.size() != 4)
        return false;
    for (const QStringView piece : pieces) {
        if (!isOctet(piece))
            return false;
    }
    return true;
}

// Chooses which rule a host is held to. An empty text would also give true, so the caller rules
// that out first.
bool isDigitsAndDots(QStringView host)
{
    for (const QChar c : host) {
        if (!isAsciiDigit(c) && c != u'.')
            return false;
    }
    return true;
}

// Why `host` is no DNS name of letters, digits and hyphens; none when it is one.
std::optional<QString> dnsNameProblem(QStringView host)
{
    // The length includes the dots between the labels.
    if (host.size() > kMaxHostLength)
        return QStringLiteral("has a host name longer than 253 characters");
    const QList<QStringView> labels = host.split(u'.');
    for (const QStringView label : labels) {
        // Leading, trailing and doubled dots all end up here, so "example.com." is refused. The
        // test must stay ahead of the front() and back() calls below, which need a label with at
        // least one character.
        if (label.isEmpty())
            return QStringLiteral("has an empty part between dots");
        if (label.size() > kMaxLabelLength)
            return QStringLiteral("has a name part longer than 63 characters");
        for (const QChar c : label) {
            if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'-')
                return QStringLiteral("holds a character not allowed in a host name");
        }
        if (label.front() == u'-' || label.back() == u'-')
            return QStringLiteral("has a name part that starts or ends with '-'");
        // Such labels are internationalised names in ASCII form, which URL parsers rewrite.
        if (label.size() >= 4 && label.mid(2, 2) == u"--")
            return QStringLiteral("has a name part with '--' as its third and fourth characters");
    }
    // A name ending in a number is read by URL parsers as an address in some other notation.
    if (isAsciiDigit(labels.back().front()))
        return QStringLiteral("is neither a host name nor a dotted IPv4 address");
    return std::nullopt;
}

std::optional<QString> portProblem(QStringView port)
{
    if (port.isEmpty())
        return QStringLiteral("has an empty port after ':'");
    for (const QChar c : port) {
        if (!isAsciiDigit(c))
            return QStringLiteral("has a port that is not a decimal number");
    }
    // At most five digits reach toInt(), so it cannot overflow. The leading zero test refuses "0"
    // as well as "080"; 65535 passes and 65536 does not.
    if (port.size() > 5 || port.front() == u'0' || port.toInt() > 65535)
        return QStringLiteral("has a port outside 1 to 65535");
    return std::nullopt;
}

// The first thing wrong with a portal address, named in words a user can act on.
std::optional<QString> hostAndPortProblem(const QString &text)
{
    if (text.contains(QStringLiteral("://")))
        return QStringLiteral("holds a scheme; only host or host:port is taken");
    if (text.contains(u'@'))
        return QStringLiteral("holds user info ('@')");
    if (text.contains(u'/') || text.contains(u'\\'))
        return QStringLiteral("holds a path ('/')");
    if (text.contains(u'?') || text.contains(u'#'))
        return QStringLiteral("holds a query or fragment ('?' or '#')");
    // Tested before the colon count below, so that a bracketed address gets the message that fits
    // it.
    if (text.contains(u'[') || text.contains(u']'))
        return QStringLiteral("is a bracketed IPv6 address, which is not taken");
    for (const QChar c : text) {
        if (isControlOrSpace(c))
            return QStringLiteral("holds a space or a control character");
    }
    for (const QChar c : text) {
        if (c.unicode() > 0x7E)
            return QStringLiteral("holds a character outside ASCII");
    }
    // Without a colon there is one part, the host; with one colon the second part is the port,
    // even when it is empty, as in "host:".
    const QList<QStringView> parts = QStringView(text).split(u':');
    if (parts.size() > 2)
        return QStringLiteral("holds more than one ':' (IPv6 addresses are not taken)");
    if (parts.size() == 2) {
        if (std::optional<QString> problem = portProblem(parts.at(1)))
            return problem;
    }
    const QStringView host = parts.at(0);
    // Reached for ":8080". It must precede isDigitsAndDots(), which accepts an empty text.
    if (host.isEmpty())
        return QStringLiteral("has no host before the port");
    // A host of only digits and dots has to be a full IPv4 address and never falls back to the
    // name rules, so "10.0.1" is refused here.
    if (isDigitsAndDots(host)) {
        if (!isDottedIpv4(host))
            return QStringLiteral("is not a dotted IPv4 address of four octets 0 to 255");
        return std::nullopt;
    }
    return dnsNameProblem(host);
}

// --- redaction -------------------------------------------------------------------------------

bool isPublicQueryKey(QStringView key)
{
    // The comparison is exact and case-sensitive. A query key added to a URL builder is masked
    // until it is listed here.
    static const std::array<QStringView, 5> kPublic = {u"storageid", u"partition", u"fs", u"status",
                                                       u"avdevid"};
    for (const QStringView known : kPublic) {
        if (key == known)
            return true;
    }
    return false;
}

QString redactedQuery(QStringView query)
{
    QStringList parameters;
    for (const QStringView parameter : query.split(u'&')) {
        // Only the first "=" separates key from value, so a value that contains further "=" is
        // masked to its end.
        const qsizetype equals = parameter.indexOf(u'=');
        const QStringView key = equals < 0 ? parameter : parameter.left(equals);
        // A parameter without "=" has no value to hide and stays whole, such as "signin" in the
        // portal URL.
        if (equals < 0 || isPublicQueryKey(key))
            parameters.append(parameter.toString());
        else
            parameters.append(key.toString() + QStringLiteral("=***"));
    }
    return parameters.join(u'&');
}

// scheme://host:port/path with any user info taken out.
QString withoutUserInfo(QStringView beforeQuery)
{
    const qsizetype schemeEnd = beforeQuery.indexOf(QStringLiteral("://"));
    if (schemeEnd < 0)
        return beforeQuery.toString();
    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = beforeQuery.indexOf(u'/', authorityStart);
    if (authorityEnd < 0)
        authorityEnd = beforeQuery.size();
    // The last "@" counts, so user info that itself holds an unencoded "@" is removed completely.
    const qsizetype at = beforeQuery.left(authorityEnd).lastIndexOf(u'@');
    // Also covers the -1 of a search that found nothing.
    if (at < authorityStart)
        return beforeQuery.toString();
    return beforeQuery.left(authorityStart).toString() + beforeQuery.mid(at + 1).toString();
}

} // namespace

// Percent-encoding yields ASCII only, so reading it as Latin-1 loses nothing. "a b&c" gives
// "a%20b%26c"; a space never becomes "+".
QString formValue(const QString &value)
{
    // Qt keeps exactly the unreserved characters and writes upper-case hex digits.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString formValue(const OptionalText &value)
{
    return formValue(value.value_or(QString()));
}

QString recorderBase(const TKelvaroReply &recorder)
{
    return recorderBaseFor(QStringLiteral("http"), recorder,
                           UtilMethod::bytesToInt(recorder.httpPort));
}

QString recorderHttpsBase(const TKelvaroReply &recorder)
{
    return recorderBaseFor(QStringLiteral("https"), recorder, kHttpsPort);
}

QString regStatusUrl(const TKelvaroReply &recorder)
{
    return recorderBase(recorder) + QStringLiteral("cirrovaregstatus");
}

QString setRegStatusUrl(const TKelvaroReply &recorder)
{
    return recorderBase(recorder) + QStringLiteral("cirrovaregstatus?status=1");
}

QString storageInfoUrl(const TKelvaroReply &recorder, int slot)
{
    return recorderBase(recorder) + QStringLiteral("storageinfo?storageid=") +
           QString::number(slot);
}

QString formatUrl(const TKelvaroReply &recorder, const OptionalText &storageid)
{
    // Partition and fs are fixed; only the storage id varies. An absent id still leaves
    // "storageid=" in the query.
    return recorderBase(recorder) + QStringLiteral("storageformat?storageid=") +
           formValue(storageid) + QStringLiteral("&partition=0&fs=2");
}

QString formatPollUrl(const TKelvaroReply &recorder)
{
    return recorderBase(recorder) + QStringLiteral("storageformatpoll");
}

QString cirrovaInfoUrl(const TKelvaroReply &recorder)
{
    return recorderBase(recorder) + QStringLiteral("cirrovaportal");
}

QString cirrovaAccountUrl(const TKelvaroReply &recorder, const QString &email,
                          const QString &password)
{
    // Email and password travel in the query, so this URL must pass through redactUrl() before it
    // is shown; neither key is on the public list, while "status=1" stays readable.
    return recorderHttpsBase(recorder) + QStringLiteral("cirrovareginfo?email=") +
           formValue(email) + QStringLiteral("&password=") + formValue(password) +
           QStringLiteral("&status=1");
}

QString cameraDiscoveryUrl(const TKelvaroReply &recorder)
{
    return recorderHttpsBase(recorder) + QStringLiteral("cirrovadiscovery");
}

QString addCameraUrl(const TKelvaroReply &recorder, int devId, const TCameraInfo &camera)
{
    // The model name is sent twice, as avdevname and as product. Credentials become Base64 first
    // and are percent-encoded afterwards, because Base64 may hold "+", "/" and "=": "admin"
    // becomes "YWRtaW4=" and then "YWRtaW4%3D".
    return recorderBase(recorder) + QStringLiteral("addavdev?avdevid=") + QString::number(devId) +
           QStringLiteral("&avdevname=") + formValue(camera.modelName) +
           QStringLiteral("&hostname=") + formValue(camera.ip) + QStringLiteral("&hostid=") +
           formValue(camera.mac) + QStringLiteral("&protocol=") + formValue(camera.protocol) +
           QStringLiteral("&protocoltype=") + formValue(camera.protocolType) +
           QStringLiteral("&account=") + formValue(cameraCredential(camera.userName)) +
           QStringLiteral("&pass=") + formValue(cameraCredential(camera.passWord)) +
           QStringLiteral("&brand=") + formValue(camera.brandName) + QStringLiteral("&product=") +
           formValue(camera.modelName);
}

QString delCameraUrl(const TKelvaroReply &recorder, int devId)
{
    return recorderBase(recorder) + QStringLiteral("delavdev?avdevid=") + QString::number(devId);
}

QString cameraCredential(const OptionalText &text)
{
    if (!text || text->isEmpty())
        return QString();
    return QString::fromLatin1(text->toUtf8().toBase64());
}

QString portalSigninUrl(const QString &host)
{
    return portalUrl(host, QStringLiteral("/account/?signin"));
}

QString portalAddUrl(const QString &host)
{
    return portalUrl(host, QStringLiteral("/account/?add"));
}

QString portalSignupUrl(const QString &host)
{
    return portalUrl(host, QStringLiteral("/signin"));
}

// The portal reads its bodies up to the blank line, so each one ends with CR LF CR LF.
QString signinBody(const QString &wizardVersion, const QString &lang, const QString &email,
                   const QString &password)
{
    // formValue() turns CR and LF inside a value into "%0D%0A", so no value can produce the
    // closing blank line early.
    return QStringLiteral("client=wizard&wizard_version=") + formValue(wizardVersion) +
           QStringLiteral("&lang=") + formValue(lang) + QStringLiteral("&email=") +
           formValue(email) + QStringLiteral("&password=") + formValue(password) +
           QStringLiteral("&\r\n\r\n");
}

QString addBody(const QString &wizardVersion, const QString &lang, const OptionalText &portalNumber,
                const QString &devicePassword, const OptionalText &dfp)
{
    // An absent portal number or dfp is sent as an empty value, so the set and order of parameters
    // stay the same.
    return QStringLiteral("client=wizard&wizard_version=") + formValue(wizardVersion) +
           QStringLiteral("&lang=") + formValue(lang) + QStringLiteral("&talvo_no=") +
           formValue(portalNumber) + QStringLiteral("&device_password=") +
           formValue(devicePassword) + QStringLiteral("&dfp=") + formValue(dfp) +
           QStringLiteral("&\r\n\r\n");
}

QString signupBody(const QString &wizardVersion, const QString &lang, const QString &email,
                   const QString &password, const QString &verify, const QString &first,
                   const QString &last)
{
    // Password and verify are sent as given, without being compared here.
    return QStringLiteral("client=wizard&wizard_version=") + formValue(wizardVersion) +
           QStringLiteral("&lang=") + formValue(lang) +
           QStringLiteral("&action=sign-up&accept=accept&email=") + formValue(email) +
           QStringLiteral("&password=") + formValue(password) +
           QStringLiteral("&password_verify=") + formValue(verify) +
           QStringLiteral("&name_first=") + formValue(first) + QStringLiteral("&name_last=") +
           formValue(last) + QStringLiteral("\r\n\r\n");
}

QString addCookie(const QString &key)
{
    return QStringLiteral("cirrova=") + key;
}

std::optional<QString> portalHostProblem(const OptionalText &portalUrl)
{
    if (!portalUrl)
        return QStringLiteral("The recorder gave no portal address.");
    if (portalUrl->isEmpty())
        return QStringLiteral("The recorder's portal address is empty.");
    const std::optional<QString> problem = hostAndPortProblem(*portalUrl);
    if (!problem)
        return std::nullopt;
    // The two-argument arg() fills both places in one pass, so a "%2" inside the address is not
    // taken for a placeholder.
    return QStringLiteral("The recorder's portal address %1 %2.")
        .arg(shownText(*portalUrl), *problem);
}

QString redactUrl(const QString &url)
{
    // A fragment never reaches the server and is dropped with the rest of what is not needed.
    QStringView rest(url);
    // The fragment goes first, because a "?" after "#" belongs to it and starts no query.
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0)
        rest = rest.left(hash);
    const qsizetype question = rest.indexOf(u'?');
    if (question < 0)
        return withoutUserInfo(rest);
    return withoutUserInfo(rest.left(question)) + u'?' + redactedQuery(rest.mid(question + 1));
}

QString redactUrlIn(const QString &text, const QString &url)
{
    if (url.isEmpty())
        return text;
    const QString redacted = redactUrl(url);
    // Qt's error texts print the URL as QUrl writes it, which decodes some of what the raw
    // text had encoded; each written form counts.
    const QUrl parsed(url);
    // toDisplayString() leaves out a password, so a text that prints the URL in that form is
    // matched too.
    QStringList forms = {url, parsed.toString(), parsed.toString(QUrl::FullyEncoded),
                         parsed.toDisplayString()};
    // An empty form would match at every position and advance by zero, so the loop below would
    // never end.
    forms.removeAll(QString());
    forms.removeDuplicates();
    // When one form is the start of another, trying the shorter first would leave the tail of the
    // longer one in the text.
    std::sort(forms.begin(), forms.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });

    // One pass, longest form first, so a replacement is never matched again.
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QStringView tail = QStringView(text).mid(i);
        const auto match = std::find_if(forms.cbegin(), forms.cend(), [tail](const QString &form) {
            return tail.startsWith(form);
        });
        if (match == forms.cend()) {
            result += text.at(i);
            ++i;
        } else {
            result += redacted;
            // Skips the length of the form that matched, which may differ from that of the raw URL
            // and of the replacement.
            i += match->size();
        }
    }
    return result;
}

} // namespace scoutrel::http
