#pragma once

#include <QString>

namespace scoutrel {

inline const QString kUdpErrorDomain = QStringLiteral("ScoutrelUdpSocketErrorDomain");

enum UdpErrorCode : int {
    kUdpNoError = 0,
    kUdpBadConfigError = 1, // bind or option failed, socket unusable
    kUdpBadParamError = 2,  // a host text that is not an IPv4 literal, an empty datagram
    kUdpClosedError = 3,    // the operation was cut short by close()
    kUdpSendTimeoutError = 4,
    kUdpReceiveTimeoutError = 5,
    kUdpOtherError = 6,       // an error of the operating system, described in `description`
    kUdpNoInterfaceError = 7, // a search found no interface to send from
};

} // namespace scoutrel

// The outcome of a socket operation, passed on unchanged to the engines' delegates.
// kUdpReceiveTimeoutError is the normal end of every search pass and configuration exchange,
// kUdpSendTimeoutError the send time-out; every other code is a socket failure.
struct SocketError {
    QString domain;
    int code = 0;
    QString description;

    bool isReceiveTimeout() const { return code == scoutrel::kUdpReceiveTimeoutError; }
};

namespace scoutrel {

SocketError makeSocketError(int code, const QString &description);

} // namespace scoutrel
