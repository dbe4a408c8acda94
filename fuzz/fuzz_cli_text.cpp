// What is typed or piped into scoutrel-cli reaches a recorder only through these readers: a
// MAC, an address and a password line are taken exactly as given or refused, never altered,
// and credentials that pass the length check go out whole.
#include "CommandLine.h"
#include "ConfigCommandSupport.h"
#include "FuzzPromises.h"
#include "Terminal.h"
#include "config/ProtocolSettings.h"
#include "config/RequestV1.h"
#include "config/RequestV15.h"
#include "discovery/Protocol.h"

#include <QSettings>

#include <cstring>

using namespace scoutrel::cli;
using scoutrel::fuzz::bodyOf;
using scoutrel::fuzz::check;

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Six pairs of hex digits with one separator, the same five times, and nothing else.
void checkMac(const QString &text)
{
    const auto mac = parseMac(text);
    if (!mac)
        return;
    check(text.size() == 17);
    const QChar separator = text.at(2);
    check(separator == u':' || separator == u'-');
    for (int i = 0; i < 6; ++i) {
        const QString pair = text.mid(i * 3, 2);
        check(isHexDigit(pair.at(0)) && isHexDigit(pair.at(1)));
        check(pair.toUInt(nullptr, 16) == (*mac)[size_t(i)]);
        if (i < 5)
            check(text.at(i * 3 + 2) == separator);
    }
}

// Four groups of one to three decimal digits, each at most 255, joined by dots, and nothing
// else: the octets given back are the text as typed.
void checkDottedQuad(const QString &text)
{
    const auto octets = strictDottedQuad(text);
    if (!octets)
        return;
    QStringList parts;
    for (const QString &octet : *octets) {
        check(!octet.isEmpty() && octet.size() <= 3);
        for (const QChar c : octet)
            check(isAsciiDigit(c));
        check(octet.toInt() <= 255);
        parts << octet;
    }
    check(parts.join(u'.') == text);
}

// A password line is its bytes as they stand (a final carriage return aside), or refused.
void checkPasswordLine(QByteArrayView line)
{
    bool notUtf8 = true;
    const std::optional<QString> password = passwordFromLine(line, &notUtf8);
    check(password.has_value() != notUtf8);
    if (!password)
        return;
    if (line.endsWith('\r'))
        line.chop(1);
    check(password->toUtf8() == line);
}

TKelvaroReply recorder(quint8 versionByte)
{
    TKelvaroReply record;
    std::memset(&record, 0, sizeof record);
    record.head[18] = versionByte;
    return record;
}

QByteArray fieldText(const QByteArray &request, qsizetype offset)
{
    QByteArray field = request.mid(offset, 64);
    const qsizetype end = field.indexOf('\0');
    return QByteArray::fromBase64(end < 0 ? field : field.left(end));
}

// Credentials that pass the check reach the request whole: both texts in version 1, the
// user name in version 1.5 (its password travels as a digest).
void checkCredentials(const QString &user, const QString &password)
{
    const TKelvaroReply v1 = recorder(scoutrel::kVersionByteV1);
    if (!credentialProblem(v1, user, password)) {
        const QByteArray request = scoutrel::verifyUserRequestV1(v1, user, password);
        check(fieldText(request, scoutrel::kHeaderSizeV1) == user.toUtf8());
        check(fieldText(request, scoutrel::kHeaderSizeV1 + 64) == password.toUtf8());
    }
    const TKelvaroReply v15 = recorder(scoutrel::kVersionByteV15);
    if (!credentialProblem(v15, user, password)) {
        static QSettings none(QStringLiteral("/nonexistent/scoutrel.ini"), QSettings::IniFormat);
        static const scoutrel::ProtocolSettings settings(none);
        check(fieldText(scoutrel::verifyUserBodyV15(user, password, settings), 0) == user.toUtf8());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = bodyOf(data, size);
    const QString text = QString::fromUtf8(bytes);
    checkMac(text);
    checkDottedQuad(text);

    // The first line is a password as standard input gives it, the second a user name.
    const qsizetype end = bytes.indexOf('\n');
    const QByteArrayView line = end < 0 ? QByteArrayView(bytes) : QByteArrayView(bytes).first(end);
    checkPasswordLine(line);
    const std::optional<QString> password = passwordFromLine(line);
    if (password && end >= 0)
        checkCredentials(QString::fromUtf8(bytes.mid(end + 1)), *password);
    return 0;
}
