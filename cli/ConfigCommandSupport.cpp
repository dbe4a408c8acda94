/*
 * Supplies a shared help text on passwords and checks that credentials fit the request fields of
 * the recorder's protocol version.
 */
#include "ConfigCommandSupport.h"

#include "discovery/DeviceRecord.h"

namespace scoutrel::cli {

QString credentialsHelp()
{
    return QStringLiteral(
        "Passwords never go on the command line: --password-stdin reads one line from standard\n"
        "input; without it, on an interactive terminal the password is asked for without echo;\n"
        "otherwise the default credentials (admin, empty password) are used.\n\n"
        "Testing: --time-scale-ms-per-second MS shortens every protocol second to MS\n"
        "milliseconds, so a test runs the 6 s windows and the 40 s countdown quickly.");
}

std::optional<QString> credentialProblem(const TKelvaroReply &record, const QString &user,
                                         const QString &password)
{
    // Base64 turns 3 bytes into 4 characters, so 48 bytes fill 64. The tests count UTF-8 bytes,
    // not letters: 25 letters of two bytes each make 50 and are refused.
    constexpr qsizetype kFieldText = 48; // UTF-8 bytes that a 64-byte Base64 field holds
    const qsizetype userBytes = user.toUtf8().size();
    if (userBytes > kFieldText)
        return QStringLiteral("the user name is %1 bytes long in UTF-8; the recorder takes at "
                              "most %2")
            .arg(userBytes)
            .arg(kFieldText);
    const qsizetype passwordBytes = password.toUtf8().size();
    // Only the password test depends on the version; the user name limit above holds for both.
    if (!isVersion15(record) && passwordBytes > kFieldText)
        return QStringLiteral("the password is %1 bytes long in UTF-8; a version 1 recorder "
                              "takes at most %2, and a longer one would be cut")
            .arg(passwordBytes)
            .arg(kFieldText);
    return std::nullopt;
}

} // namespace scoutrel::cli
