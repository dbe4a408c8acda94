#include "flow/SearchWarnings.h"

#include "platform/UdpSocket.h"
#include "support/HMLocalization.h"

namespace scoutrel {

QStringList searchWarnings(const SearchDevice::PassReport &report, const Timing &timing)
{
    HMLocalization *table = HMLocalization::sharedInstance();
    auto text = [table](const char *key) {
        return table->localizedStringForKey(QString::fromLatin1(key));
    };
    QStringList out;
    switch (report.bound) {
    case SearchDevice::Bound::RecorderLimit:
        out << text("Search stopped at recorders").arg(timing.searchRecorderLimit);
        break;
    case SearchDevice::Bound::TimeLimit:
        out << text("Search stopped after time").arg(timing.searchPassLimitMs / 1000);
        break;
    case SearchDevice::Bound::None:
        break;
    }
    if (report.lossesRecovered) {
        // Asking again made up for every reply lost: the list is whole, and says so.
        out << text("Search replies recovered").arg(report.lostInAll);
    } else if (report.lostInLastRound > 0) {
        // The sockets ask for this much; the system grants at most twice its cap.
        out << text("Search replies lost")
                   .arg(report.lostInLastRound)
                   .arg(report.receiveBuffer)
                   .arg(UdpSocket::kWantedReceiveBuffer);
    }
    return out;
}

} // namespace scoutrel
