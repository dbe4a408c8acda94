// The addresses a search sends to by unicast, from lines as typed after --target or into the
// window: whatever the text, an address taken is one a request may go to, a network taken
// stays within the bound and within itself, and the addresses of all the lines taken are each
// once and within the bound, or refused with why when they are more.
//
// The input is the lines, one text each (at most 64 are read, so a run stays short).
#include "FuzzPromises.h"
#include "discovery/TargetRanges.h"

#include <QHostAddress>
#include <QSet>

using namespace scoutrel;
using scoutrel::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(scoutrel::fuzz::bodyOf(data, size));
    QList<TargetRange> taken;
    for (const QString &line : text.split(u'\n').mid(0, 64)) {
        QString why;
        const std::optional<TargetRange> range = parseTargetRange(line, &why);
        if (!range) {
            check(!why.isEmpty());
            continue;
        }
        check(range->first <= range->last);
        check(range->size() >= 1 && range->size() <= kMaxTargetAddresses);
        // Neither this network (0.0.0.0/8) nor multicast, reserved or broadcast.
        check(range->first >> 24 != 0 && range->last < 0xE0000000u);
        // A network of at most a /20's addresses lies within one /20.
        check(range->first >> 12 == range->last >> 12);
        if (!line.contains(u'/')) {
            check(range->size() == 1);
            // The address as any other program writes it reads back the same.
            QString again;
            const QString written = QHostAddress(range->first).toString();
            check(parseTargetRange(written, &again) == range);
        }
        taken.append(*range);
    }

    QSet<quint32> all;
    for (const TargetRange &range : std::as_const(taken)) {
        for (qint64 a = range.first; a <= qint64(range.last) && all.size() <= kMaxTargetAddresses;
             ++a)
            all.insert(quint32(a));
    }
    QString why;
    const std::optional<QList<quint32>> addresses = targetAddresses(taken, &why);
    if (!addresses) {
        check(!why.isEmpty() && all.size() > kMaxTargetAddresses);
        return 0;
    }
    check(addresses->size() == all.size());
    QSet<quint32> once;
    for (const quint32 address : *addresses) {
        check(all.contains(address));
        once.insert(address);
    }
    check(once.size() == addresses->size());
    return 0;
}
