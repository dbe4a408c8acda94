#pragma once

#include "SimFrame.h"
#include "SimRecorder.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <optional>

// What one recorder makes of one request: pure functions, no sockets and no clock.
namespace scoutrel::sim {

// The search reply of a recorder to a search request of the given form, or none when the
// recorder does not answer that form (a version 1 recorder ignores the 30-byte request).
std::optional<QByteArray> searchReply(const Recorder &recorder, Form requestForm, quint32 seconds,
                                      quint32 microseconds);

// Whether a search sent to `destination` (an IPv4 address, 0 when not known) is for every
// recorder of the simulator: a broadcast (255.255.255.255 or one of this host's `broadcasts`),
// a request to its own loopback or `listenAddress`, or one whose destination is not known.
// Any other destination is one recorder's address, and only the recorders there answer, as
// a real recorder answers a search sent to it alone.
bool searchIsForEveryRecorder(quint32 destination, const QSet<quint32> &broadcasts,
                              quint32 listenAddress);
// Whether the recorder answers a search sent to `destination` (searchIsForEveryRecorder
// above said no): the one at that address does.
bool recorderIsAt(const Recorder &recorder, quint32 destination);

// Whether the recorder takes a configuration request from `sender` (an IPv4 address):
// always, unless it takes them only from its own network and the sender lies outside it.
bool takesConfigurationFrom(const Recorder &recorder, quint32 sender);

// The 89-byte settings block of a set LAN settings request, read field by field.
struct LanSettings {
    QByteArray block; // all 89 bytes as received
    QString name;
    QByteArray ip;
    quint16 httpPort = 0;
    quint8 infoByte1Slot = 0; // the byte sent where the record has infoByte1
    quint8 infoByte2 = 0;
    QByteArray netmask;
    QByteArray gateway;
    QByteArray extraAddr1;
    QByteArray extraAddr2;
    quint8 dhcp = 0;
};
LanSettings readSettingsBlock(const QByteArray &block);

struct Decision {
    bool handled = false;           // addressed to this recorder, in a form it speaks, well formed
    quint16 result = 0;             // its verdict when handled: 0 accepted, 2 refused
    std::optional<QString> user;    // the user name field, decoded, when it decodes
    std::optional<bool> passwordOk; // none where the request's form hides it
    std::optional<LanSettings> settings; // set LAN settings whose block could be read
    bool applySettings = false;
    std::optional<QString> newUser; // an accepted change of account
    std::optional<QString> newPassword;
    QString note; // why it was ignored or refused, for the log
};

// A configuration request (162, 163, 164, 192) as this recorder judges it. Requests for
// another MAC, in a form the recorder does not speak, of an unknown operation or of the
// wrong length are not handled. `strictV15`: a version 1.5 recorder speaks only the version
// 1.5 form, so a client that sends it the version 1 form gets no answer.
Decision decideConfig(const Recorder &recorder, const RequestFrame &request,
                      bool strictV15 = false);

// Takes accepted settings: name, address, port and the rest of the block; on a switch to
// DHCP the address is the first pool entry that no other recorder holds (none free: the
// address stays as it is).
void applySettings(Recorder &recorder, const LanSettings &settings,
                   const QSet<QByteArray> &addressesInUse);

// The text of a credential field: its Base64 up to the first zero byte, decoded as UTF-8;
// none when that is not valid Base64.
std::optional<QString> decodeField(const QByteArray &field);

} // namespace scoutrel::sim
