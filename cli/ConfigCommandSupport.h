#pragma once

#include "discovery/TKelvaroReply.h"

#include <QString>

#include <optional>

// What the commands of the configuration protocol (`verify`, `set-lan`) share beside the
// command frame.
namespace scoutrel::cli {

// The help text every configuration command ends with.
QString credentialsHelp();

// Why these credentials cannot go to `record` whole, or none. The version 1 requests carry
// the user name and the password in fields of 48 UTF-8 bytes, the version 1.5 ones the user
// name; a longer text would be cut, and the recorder would check another password.
std::optional<QString> credentialProblem(const TKelvaroReply &record, const QString &user,
                                         const QString &password);

} // namespace scoutrel::cli
