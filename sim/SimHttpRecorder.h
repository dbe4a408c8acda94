#pragma once

#include "SimHttpMessage.h"
#include "SimRecorder.h"

#include <QString>
#include <QStringList>

#include <optional>

// What one simulated recorder answers on its HTTP configuration interface: a pure function of
// the request and the recorder's state, which it changes in place (formats, registration,
// cloud account, camera slots). No sockets and no clock.
namespace scoutrel::sim {

enum class Scheme { Http, Https };

struct RecorderAnswer {
    HttpResponse response;
    std::optional<QString> user; // the user the Authorization header named, when it parsed
    std::optional<bool> authOk;  // whether those credentials were the recorder's; none when
                                 // none were needed and none came
};

RecorderAnswer answerRecorder(Recorder &recorder, const HttpRequest &request, Scheme scheme);

// The commands a recorder offers under /config/ ("storageinfo", ...).
QStringList recorderCommandNames();

// The realm of the 401 challenge.
inline constexpr char kRealm[] = "XRV";

} // namespace scoutrel::sim
