/*
 * Builds the values a simulated recorder starts with: constant texts for its two storage slots,
 * and portal texts derived from its MAC, so the same MAC gives the same texts at each start.
 */
#include "SimHttpState.h"

#include "SimBytes.h"
#include "SimCrypto.h"

namespace scoutrel::sim {

std::array<StorageSlot, 2> defaultStorage()
{
    StorageSlot disk;
    disk.storageid = QStringLiteral("1");
    disk.type = QStringLiteral("SATA");
    disk.devicename = QStringLiteral("sda");
    disk.modelname = QStringLiteral("WD40PURZ");
    disk.usedpartition = QStringLiteral("0");
    disk.partitions = QStringLiteral("1");
    // Used 1522000 and free 2293447 add up to the capacity 3815447, so change them together.
    disk.partitionInfos = {{QStringLiteral("3815447"), QStringLiteral("1522000"),
                            QStringLiteral("2293447"), QStringLiteral("1"),
                            QStringLiteral("normal"), QStringLiteral("ext4")}};
    StorageSlot empty;
    // Its partitions stay at the default "0", which makes holdsDisk() false.
    empty.storageid = QStringLiteral("2");
    return {disk, empty};
}

PortalInfo defaultPortalInfo(QByteArrayView mac, const QString &model,
                             const std::optional<QString> &portalAddress)
{
    PortalInfo info;
    info.portalUrl = portalAddress;
    info.portalNumber =
        QStringLiteral("T") + QString::fromLatin1(mac.toByteArray().toHex().toUpper());
    // Hashes the MAC's text form, where portalNumber above takes its raw bytes.
    info.portalDfp = QString::fromLatin1(sha256(macText(mac).toUtf8()).toHex().left(16));
    info.model = model;
    return info;
}

} // namespace scoutrel::sim
