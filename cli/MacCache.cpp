#include "MacCache.h"

#include "support/UtilMethod.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace scoutrel::cli {

QString macCachePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Scoutrel/macs");
}

bool writeMacCache(const QList<TKelvaroReply> &records)
{
    const QString path = macCachePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Written whole or not at all, so a completion never reads half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const TKelvaroReply &record : records)
        file.write(UtilMethod::macToString(record.mac).toLatin1() + '\n');
    return file.commit();
}

} // namespace scoutrel::cli
