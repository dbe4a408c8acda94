#pragma once

#include "http/HttpError.h"

#include <QString>

// How a failed HTTP command is told to the user, the same in the terminal and the window:
// where (host and port), at which step, what went wrong, and for a command that changes
// something whether the recorder or the portal may have acted on it.
namespace scoutrel::http {

// The step a command code stands for: "reading the camera list".
QString commandStep(int cmd);

// Whether the command changes something on the recorder or the portal (format, registration,
// the cloud account, cameras, the portal account).
bool commandChangesSomething(int cmd);

// "10.77.2.2:443, reading the camera list: connection refused", with "; the recorder may have
// acted on it" (or "nothing was sent") for a command that changes something.
QString describeFailure(const HttpError &error, int cmd);

} // namespace scoutrel::http
