#pragma once

#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <optional>

// What a simulated recorder holds for its HTTP interface: its disks, cameras, camera slots,
// portal information and cloud registration, and the format it is running. Every value is
// text, as the interface writes it.
namespace scoutrel::sim {

struct Partition {
    QString capacity, usedSpace, freeSpace, recordable, status, fileSystem;
};

struct StorageSlot {
    QString storageid, type, devicename, modelname, usedpartition;
    QString partitions = QStringLiteral("0");
    QList<Partition> partitionInfos;

    bool holdsDisk() const { return partitions != QLatin1String("0"); }
};

struct Camera {
    QString isAdded = QStringLiteral("0");
    QString ip, mac, brand, model, user, password, protocol, protocolType;
};

// What addavdev stores in a camera slot.
struct CameraSlot {
    QString hostname, hostid, avdevname, product, brand, protocol, protocolType, user, password;
};

struct PortalInfo {
    QString status = QStringLiteral("1");
    QString access = QStringLiteral("1");
    std::optional<QString> portalUrl; // absent: no line in the reply
    QString portalNumber, portalDfp, model;
};

inline constexpr quint16 kHttpsPort = 443; // every recorder's HTTPS port
inline constexpr int kCameraSlots = 64;    // slot numbers 1..64
inline constexpr int kDefaultFormatStep = 25;

// Slot 0 a 4 TB disk with one partition, slot 1 empty.
std::array<StorageSlot, 2> defaultStorage();

// Status and access "1", the portal's address when there is a portal, "T" and the MAC's 12
// upper-case hex digits, the first 16 hex digits of SHA-256 of the MAC's text, the model.
PortalInfo defaultPortalInfo(QByteArrayView mac, const QString &model,
                             const std::optional<QString> &portalAddress);

struct HttpState {
    std::array<StorageSlot, 2> storage = defaultStorage();
    int formatStep = kDefaultFormatStep; // percent added by each progress poll
    QString regStatus = QStringLiteral("0");
    PortalInfo portalInfo;
    QList<Camera> cameras;
    QMap<int, CameraSlot> cameraSlots;
    std::optional<QString> cloudEmail, cloudPassword; // set over HTTPS
    QString tlsCertificateFile, tlsKeyFile;           // empty: a fresh self-signed one
    QStringList missingCommands;                      // answered 404, as older firmware does
    QStringList stalledCommands;                      // read but never answered (a hung server)

    // The format in progress: the slot index and its percent.
    std::optional<int> formatSlot;
    int formatPercent = 0;
};

} // namespace scoutrel::sim
