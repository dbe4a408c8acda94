// A plan or an export, as check reads it: whatever the file holds, it is refused with a reason,
// or gives recorders with one canonical MAC each and addresses of four decimal octets, in the
// order of their lines.
#include "FuzzPromises.h"
#include "flow/ExpectedSite.h"

#include <QRegularExpression>
#include <QSet>

using namespace scoutrel;
using scoutrel::fuzz::check;

namespace {

void checkAddress(const QString &text)
{
    if (text.isEmpty())
        return;
    const QStringList octets = text.split(u'.');
    check(octets.size() == 4);
    for (const QString &octet : octets) {
        bool ok = false;
        check(octet.toUInt(&ok) <= 255 && ok && QString::number(octet.toUInt()) == octet);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ExpectedSite site = readExpectedSite(scoutrel::fuzz::bodyOf(data, size));
    if (!site.error.isEmpty()) {
        check(site.recorders.isEmpty());
        return 0;
    }
    check(!site.recorders.isEmpty());
    static const QRegularExpression mac(QStringLiteral("^[0-9a-f]{2}(:[0-9a-f]{2}){5}$"));
    QSet<QString> macs;
    int line = 0;
    for (const ExpectedRecorder &row : site.recorders) {
        check(mac.match(row.mac).hasMatch());
        check(!macs.contains(row.mac));
        macs.insert(row.mac);
        check(row.line > line);
        line = row.line;
        checkAddress(row.ip);
        checkAddress(row.netmask);
        checkAddress(row.gateway);
    }
    return 0;
}
