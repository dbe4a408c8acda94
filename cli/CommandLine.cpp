#include "CommandLine.h"

#include <QRegularExpression>

namespace scoutrel::cli {

std::optional<Timing> scaledTiming(const QString &msPerSecond)
{
    bool ok = false;
    const int ms = msPerSecond.toInt(&ok);
    if (!ok || ms < 1 || ms > 1000)
        return std::nullopt;
    Timing timing;
    timing.receiveTimeoutMs = 6 * ms;
    timing.sendTimeoutMs = 6 * ms;
    timing.countdownTickMs = ms;
    timing.formatPollMs = ms;
    timing.searchPassLimitMs = 30 * ms;  // five receive windows
    return timing;
}

std::optional<std::array<quint8, 6>> parseMac(const QString &text)
{
    // Anchored at both ends of the text: "$" alone would let a final line feed through.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9A-Fa-f]{2})([:-])([0-9A-Fa-f]{2})\\2([0-9A-Fa-f]{2})\\2"
                       "([0-9A-Fa-f]{2})\\2([0-9A-Fa-f]{2})\\2([0-9A-Fa-f]{2})")));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    std::array<quint8, 6> mac{};
    const int groups[6] = {1, 3, 4, 5, 6, 7};
    for (int i = 0; i < 6; ++i)
        mac[static_cast<size_t>(i)] = static_cast<quint8>(match.captured(groups[i]).toUInt(nullptr, 16));
    return mac;
}

std::optional<std::array<QString, 4>> strictDottedQuad(const QString &text)
{
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})")));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    std::array<QString, 4> row;
    for (int i = 0; i < 4; ++i) {
        row[static_cast<size_t>(i)] = match.captured(i + 1);
        if (row[static_cast<size_t>(i)].toInt() > 255)
            return std::nullopt;
    }
    return row;
}

}  // namespace scoutrel::cli
