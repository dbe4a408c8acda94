#include "flow/MacText.h"

#include <QRegularExpression>

namespace scoutrel {

std::optional<MacAddress> macFromText(const QString &text)
{
    // Anchored at both ends of the text: "$" alone would let a final line feed through.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9A-Fa-f]{2})([:-])([0-9A-Fa-f]{2})\\2([0-9A-Fa-f]{2})\\2"
                       "([0-9A-Fa-f]{2})\\2([0-9A-Fa-f]{2})\\2([0-9A-Fa-f]{2})")));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    MacAddress mac{};
    const int groups[6] = {1, 3, 4, 5, 6, 7};
    for (int i = 0; i < 6; ++i)
        mac[static_cast<size_t>(i)] =
            static_cast<quint8>(match.captured(groups[i]).toUInt(nullptr, 16));
    return mac;
}

} // namespace scoutrel
