/*
 * Turns an HttpError and a command code into one sentence for the user. describeFailure() joins
 * the server, the step from commandStep() and the error's own description, then asks
 * commandChangesSomething() whether to add what may have happened on the other side. All three
 * work from their arguments and keep no state.
 */
#include "http/HttpFailureText.h"

#include "http/HttpConfig.h"

namespace scoutrel::http {

// Each phrase must read well between "host:port, " and ": what went wrong", so it starts in lower
// case and has no full stop.
QString commandStep(int cmd)
{
    switch (cmd) {
    case kCmdGetRegStatus:
        return QStringLiteral("reading the cloud registration status");
    case kCmdSetRegStatus:
        return QStringLiteral("switching cloud registration on");
    case kCmdGetHddInfo:
        return QStringLiteral("reading the storage information");
    case kCmdFormatHdd:
        return QStringLiteral("sending the format request");
    case kCmdFormatStatus:
        return QStringLiteral("following the format");
    case kCmdGetCirrovaInfo:
        return QStringLiteral("reading the portal information");
    case kCmdSetCirrovaAccount:
        return QStringLiteral("storing the cloud account");
    case kCmdCameraDiscovery:
        return QStringLiteral("reading the camera list");
    case kCmdAddCamera:
        return QStringLiteral("adding the camera");
    case kCmdDelCamera:
        return QStringLiteral("deleting the camera");
    case kCmdCirrovaSignin:
        return QStringLiteral("signing in to the portal");
    case kCmdCirrovaAdd:
        return QStringLiteral("adding the recorder to the portal account");
    case kCmdCirrovaNewAccount:
        return QStringLiteral("creating the portal account");
    default:
        return QStringLiteral("the request");
    }
}

// A code not listed counts as reading, so a new command that changes something must be added here
// or its failures carry no note.
bool commandChangesSomething(int cmd)
{
    switch (cmd) {
    case kCmdSetRegStatus:
    case kCmdFormatHdd:
    case kCmdFormatStatus:
    case kCmdSetCirrovaAccount:
    case kCmdAddCamera:
    case kCmdDelCamera:
    case kCmdCirrovaAdd:
    case kCmdCirrovaNewAccount:
        return true;
    default:
        return false;
    }
}

QString describeFailure(const HttpError &error, int cmd)
{
    QString text = error.peer.isEmpty()
                       ? commandStep(cmd)
                       : QStringLiteral("%1, %2").arg(error.peer, commandStep(cmd));
    text += QStringLiteral(": ") + error.description;
    if (!commandChangesSomething(cmd) || cmd == kCmdFormatStatus)
        return text; // the format poll's own failure says that the erase was accepted
    const bool portal = cmd == kCmdCirrovaAdd || cmd == kCmdCirrovaNewAccount;
    // A format that fails after sending ends in "; the recorder may have started erasing the
    // disk". The unsent branch first looks for "nothing was", because some descriptions already
    // end in "nothing was sent" and would say it twice.
    if (error.requestSent) {
        text += cmd == kCmdFormatHdd
                    ? QStringLiteral("; the recorder may have started erasing the disk")
                    : QStringLiteral("; the %1 may have acted on it")
                          .arg(portal ? QStringLiteral("portal") : QStringLiteral("recorder"));
    } else if (!error.description.contains(QLatin1String("nothing was"))) {
        text += QStringLiteral("; nothing was sent");
    }
    return text;
}

} // namespace scoutrel::http
