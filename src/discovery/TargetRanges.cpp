/*
 * Turns typed addresses and networks into the flat list of IPv4 numbers a search sends to.
 * parseTargetRange makes one range from one text, and targetAddresses expands the ranges and drops
 * repeats. The bound is tested in both, because ranges that each fit can exceed it together. A
 * refusal is an empty optional with its reason in `why`, which must not be null and is left
 * untouched on success.
 */
#include "discovery/TargetRanges.h"

#include <QHostAddress>
#include <QSet>

namespace scoutrel {

namespace {

// One to `maxDigits` ASCII decimal digits up to `max`, and nothing else.
std::optional<quint32> decimal(QStringView text, int maxDigits, quint32 max)
{
    // Limiting the digits first keeps the sum below from overflowing: three digits reach 999 at
    // most. Leading zeros are plain decimal, so "010" is 10.
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    quint32 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + quint32(c.unicode() - u'0');
    }
    return value <= max ? std::optional<quint32>(value) : std::nullopt;
}

std::optional<quint32> dottedQuad(QStringView text)
{
    quint32 address = 0;
    int parts = 0;
    qsizetype start = 0;
    // `<=` lets a trailing dot yield one more, empty part, which decimal() refuses: "1.2.3." fails
    // at start 6, the text's size.
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'.', start);
        if (end < 0)
            end = text.size();
        const std::optional<quint32> octet = decimal(text.mid(start, end - start), 3, 255);
        if (!octet || ++parts > 4)
            return std::nullopt;
        address = address << 8 | *octet;
        start = end + 1;
    }
    return parts == 4 ? std::optional<quint32>(address) : std::nullopt;
}

QString addressText(quint32 address)
{
    return QHostAddress(address).toString();
}

// Why no search request may go to this address by unicast, or nothing.
std::optional<QString> unusable(quint32 address)
{
    if (address >> 24 == 0)
        return QStringLiteral("%1 lies in 0.0.0.0/8, which names this network, not a recorder")
            .arg(addressText(address));
    if (address >= 0xE0000000u)
        return QStringLiteral("%1 is a multicast, reserved or broadcast address, not one "
                              "recorder's")
            .arg(addressText(address));
    return std::nullopt;
}

} // namespace

std::optional<TargetRange> parseTargetRange(QStringView text, QString *why, TargetProblem *problem)
{
    const auto refuse = [problem](TargetProblem kind) {
        if (problem)
            *problem = kind;
        return std::nullopt;
    };
    const qsizetype slash = text.indexOf(u'/');
    const std::optional<quint32> address = dottedQuad(slash < 0 ? text : text.first(slash));
    // A lone address is treated as a /32, a range of one.
    const std::optional<quint32> prefix =
        slash < 0 ? std::optional<quint32>(32) : decimal(text.mid(slash + 1), 2, 32);
    if (!address || !prefix) {
        *why = QStringLiteral("'%1' is neither an IPv4 address (A.B.C.D) nor a network "
                              "(A.B.C.D/N, N from 0 to 32)")
                   .arg(text.toString());
        return refuse(TargetProblem::NotAnAddress);
    }
    // Shifting a 32-bit value by 32 is undefined, so /0 has its own case. A /24 shifts by 8 and
    // gives 0xFFFFFF00.
    const quint32 mask = *prefix == 0 ? 0u : ~0u << (32 - *prefix);
    TargetRange range{*address & mask, (*address & mask) | ~mask};
    if (*prefix < 31) {
        // The network's own address and its broadcast address are left out.
        ++range.first;
        --range.last;
    }
    // A /20 leaves 4094 addresses and passes, a /19 leaves 8190 and does not. Tested before the
    // ends are, so a /0 is reported as TooMany, not Unusable.
    if (range.size() > kMaxTargetAddresses) {
        *why = QStringLiteral("%1 holds %2 addresses; one search sends to at most %3")
                   .arg(text.toString())
                   .arg(range.size())
                   .arg(kMaxTargetAddresses);
        return refuse(TargetProblem::TooMany);
    }
    // A range within the bound lies inside one /8, so its ends say it all.
    for (const quint32 end : {range.first, range.last}) {
        if (const std::optional<QString> reason = unusable(end)) {
            *why = *reason;
            return refuse(TargetProblem::Unusable);
        }
    }
    return range;
}

std::optional<QList<quint32>> targetAddresses(const QList<TargetRange> &ranges, QString *why)
{
    QList<quint32> addresses;
    QSet<quint32> seen;
    for (const TargetRange &range : ranges) {
        for (qint64 a = range.first; a <= qint64(range.last); ++a) {
            // Repeats are skipped before the bound is tested, so they don't count: the same /24
            // given twice adds 254 addresses, not 508.
            if (seen.contains(quint32(a)))
                continue;
            if (addresses.size() >= kMaxTargetAddresses) {
                *why = QStringLiteral("the addresses given are more than %1, the most one "
                                      "search sends to")
                           .arg(kMaxTargetAddresses);
                return std::nullopt;
            }
            seen.insert(quint32(a));
            addresses.append(quint32(a));
        }
    }
    return addresses;
}

} // namespace scoutrel
