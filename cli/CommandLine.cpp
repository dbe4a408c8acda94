/*
 * Turns typed option and argument texts into checked values, with an empty optional for text that
 * does not fit.
 */
#include "CommandLine.h"

#include "flow/AddressRules.h"
#include "flow/MacText.h"

namespace scoutrel::cli {

std::optional<Timing> scaledTiming(const QString &msPerSecond)
{
    bool ok = false;
    const int ms = msPerSecond.toInt(&ok);
    if (!ok || ms < 1 || ms > 1000)
        return std::nullopt;
    Timing timing;
    // Each limit is its seconds times ms: 10 gives 60 ms windows and a 300 ms search pass.
    timing.receiveTimeoutMs = 6 * ms;
    timing.sendTimeoutMs = 6 * ms;
    timing.countdownTickMs = ms;
    timing.formatPollMs = ms;
    timing.searchPassLimitMs = 30 * ms; // five receive windows
    return timing;
}

std::optional<std::array<quint8, 6>> parseMac(const QString &text)
{
    return macFromText(text);
}

std::optional<std::array<QString, 4>> strictDottedQuad(const QString &text)
{
    return strictDottedQuadTexts(text);
}

} // namespace scoutrel::cli
