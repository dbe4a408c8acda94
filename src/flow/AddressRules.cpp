/*
 * Reads address fields as texts and tests them row by row against integer ranges. rowPasses()
 * applies the lenient octetValue() to four texts, and checkAddress(), checkMask() and checkIP()
 * each supply it with their ranges. firstAddressError() runs those three in a fixed order. Of the
 * two splitters that turn a dotted quad into a row, dottedQuadTexts() leaves judging the pieces to
 * the rules, while strictDottedQuadTexts() refuses a bad form itself.
 */
#include "flow/AddressRules.h"

#include <QRegularExpression>
#include <QStringList>

#include <limits>

namespace scoutrel {

// " 12ab" gives 12, "-3" gives -3 and "abc" gives 0.
int octetValue(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // Accumulated as a negative number so that the minimum fits; saturates instead of
    // overflowing.
    constexpr qint64 kMin = std::numeric_limits<int>::min();
    constexpr qint64 kMax = std::numeric_limits<int>::max();
    qint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c - u'0');
        // Capping in each pass keeps the next multiplication by ten well inside 64 bits. The cap
        // is one above the int maximum, 2147483648, so that its negative is exactly the int
        // minimum.
        if (value > kMax + 1)
            value = kMax + 1;
    }
    if (negative)
        return static_cast<int>(-value < kMin ? kMin : -value);
    return static_cast<int>(value > kMax ? kMax : value);
}

namespace {

struct Range {
    int low;
    int high;
};

bool rowPasses(const QString *texts, const Range (&ranges)[4])
{
    for (int i = 0; i < 4; ++i) {
        // Needed because octetValue() reads an empty text as 0, which passes wherever a range
        // starts at 0.
        if (texts[i].isEmpty())
            return false;
        const int value = octetValue(texts[i]);
        if (value < ranges[i].low || value > ranges[i].high)
            return false;
    }
    return true;
}

constexpr Range kAddressRanges[4] = {{1, 254}, {0, 254}, {0, 254}, {1, 254}};
constexpr Range kMaskRanges[4] = {{0, 255}, {0, 255}, {0, 255}, {0, 255}};
constexpr Range kGatewayRanges[4] = {{0, 254}, {0, 254}, {0, 254}, {0, 254}};

} // namespace

bool checkAddress(const QString &addr1, const QString &addr2, const QString &addr3,
                  const QString &addr4)
{
    const QString row[4] = {addr1, addr2, addr3, addr4};
    return rowPasses(row, kAddressRanges);
}

bool checkMask(const QString &addr1, const QString &addr2, const QString &addr3,
               const QString &addr4)
{
    const QString row[4] = {addr1, addr2, addr3, addr4};
    return rowPasses(row, kMaskRanges);
}

bool checkIP(const QString &addr1, const QString &addr2, const QString &addr3, const QString &addr4)
{
    const QString row[4] = {addr1, addr2, addr3, addr4};
    return rowPasses(row, kGatewayRanges);
}

std::optional<QString> firstAddressError(const AddressTexts &t)
{
    if (!checkAddress(t[0], t[1], t[2], t[3]))
        return QStringLiteral("Invalid IP Address");
    if (!checkMask(t[4], t[5], t[6], t[7]))
        return QStringLiteral("SetupNet Invalid Netmask");
    if (!checkIP(t[8], t[9], t[10], t[11]))
        return QStringLiteral("SetupNet Invalid Gateway");
    return std::nullopt;
}

std::array<QString, 4> dottedQuadTexts(const QString &text)
{
    std::array<QString, 4> row;
    const QStringList pieces = text.split(QLatin1Char('.'));
    // Five pieces return a row still empty; "10.77.0" gives three texts and an empty fourth.
    if (pieces.size() > 4)
        return row;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        row[static_cast<size_t>(i)] = pieces.at(i);
    return row;
}

std::optional<std::array<QString, 4>> strictDottedQuadTexts(const QString &text)
{
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})")));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    std::array<QString, 4> row;
    for (int i = 0; i < 4; ++i) {
        // Group 0 is the whole match, so the octets are groups 1 to 4. The pattern admits up to
        // 999, hence the limit below.
        row[static_cast<size_t>(i)] = match.captured(i + 1);
        if (row[static_cast<size_t>(i)].toInt() > 255)
            return std::nullopt;
    }
    return row;
}

} // namespace scoutrel
