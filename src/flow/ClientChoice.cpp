#include "flow/ClientChoice.h"

#include <QString>

namespace scoutrel {

ClientKind clientKindForVersionByte(quint8 version)
{
    // The window compares the "%x" text, not the number; the two agree for every byte value,
    // and the text keeps the rule as the recorders' documentation states it.
    return QString::number(version, 16) == QLatin1String("3") ? ClientKind::Version15
                                                              : ClientKind::Version1;
}

ClientKind clientKindFor(const TKelvaroReply &record)
{
    return clientKindForVersionByte(record.head[18]);
}

} // namespace scoutrel
