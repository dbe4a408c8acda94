#pragma once

#include "SimFaults.h"
#include "SimHttpState.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// One simulated recorder: what it reports in its search reply and the account it checks.
// Byte fields hold exactly their wire width.
namespace scoutrel::sim {

enum class ProtocolVersion { V1, V15 };

struct Recorder {
    QString name;
    QString model;
    QByteArray mac = QByteArray(6, '\0');
    QByteArray ip = QByteArray(4, '\0');
    QByteArray netmask = QByteArray(4, '\0');
    QByteArray gateway = QByteArray(4, '\0');
    quint16 httpPort = 80;
    quint8 dhcp = 0; // 1 DHCP, 0 fixed address, as the record holds it
    ProtocolVersion version = ProtocolVersion::V1;
    QString user = QStringLiteral("admin");
    QString password;
    QList<QByteArray> dhcpPool; // four-byte addresses a switch to DHCP takes from
    std::optional<Fault> fault; // overrides the server-wide fault for this recorder
    int skipSearches = 0;       // its first N search requests of each form go unanswered
    int searchReplyDelayMs = 0; // its search replies go this much later than the others
    // It takes configuration requests only from senders inside its own network (its address
    // and netmask), as some recorders do: a request routed in from elsewhere goes unanswered.
    bool configFromOwnNetworkOnly = false;

    // The record fields the application stores without reading them.
    QByteArray infoText1, infoText2, infoText3, infoText4;
    QByteArray infoBytes1 = QByteArray(2, '\0');
    QByteArray infoBytes2 = QByteArray(4, '\0');
    QByteArray infoBytes3 = QByteArray(2, '\0');
    quint8 infoByte1 = 0;
    quint8 infoByte2 = 0;
    quint8 infoByte3 = 0;
    QByteArray extraAddr1 = QByteArray(4, '\0');
    QByteArray extraAddr2 = QByteArray(4, '\0');

    HttpState http; // the HTTP interface's disks, cameras and portal side

    quint8 versionByte() const { return version == ProtocolVersion::V1 ? 1 : 3; }
};

// The 312-byte search reply body: record bytes 30 to 341, each field at its record offset
// less 30.
QByteArray deviceInfo(const Recorder &recorder);

} // namespace scoutrel::sim
