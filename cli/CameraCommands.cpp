// scoutrel-cli cameras, camera-add and camera-del: the cameras a recorder sees and records.
#include "CommandLine.h"
#include "HttpCommandSupport.h"
#include "HttpRecordOutput.h"
#include "RecordOutput.h"
#include "RecorderSearch.h"
#include "Subcommand.h"
#include "Terminal.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

namespace scoutrel::cli {

namespace {

// One limit for the help text, the range check and its message, so the three cannot drift apart.
constexpr int kMaxSlot = 256;

// Shared by camera-add and camera-del so that both describe and name the slot alike. The caller
// keeps the returned option, as it is needed again to read the value after parsing.
QCommandLineOption slotOption()
{
    return QCommandLineOption(QStringLiteral("slot"),
                              QStringLiteral("The recorder's camera slot: 1 to %1.").arg(kMaxSlot),
                              QStringLiteral("N"));
}

// The slot number of --slot, or none (with a message).
std::optional<int> slotNumber(const RecorderCommand &run, const QCommandLineOption &option)
{
    bool ok = false;
    const int slot = run.parser.value(option).toInt(&ok);
    // A missing option is refused along with text that is no number, so the slot is mandatory
    // although the parser sees it as an option. 1 and 256 pass; 0 and 257 do not.
    if (!run.parser.isSet(option) || !ok || slot < 1 || slot > kMaxSlot) {
        QTextStream(stderr) << run.command() << ": --slot takes a slot number from 1 to "
                            << kMaxSlot << '\n';
        return std::nullopt;
    }
    return slot;
}

// The cameras the recorder sees; the exit code when that did not work.
std::optional<int> discover(RecorderCommand &run, QList<TCameraInfo> *cameras)
{
    // Runs one discovery on the command's session and copies the camera list out of the session's
    // client. The list is written only on success, so a caller must look at the returned code
    // first. An empty list is a success: the recorder sees no cameras.
    HttpSession &session = run.session();
    // The fingerprint is applied before the session's first request; if that fails, no request is
    // made.
    if (!run.applyFingerprint())
        return kExitUsage;
    const HttpOutcome outcome = session.run([&](HttpConfig &client) {
        client.startCameraDiscovery(run.record(), run.user(), run.password());
    });
    // Zero from reportOutcome means success and falls through; another value is already the exit
    // code.
    if (const int code = reportOutcome(run.command(), outcome))
        return code;
    *cameras = session.client().getCameraInfoList();
    return std::nullopt;
}

} // namespace

// Start, discovery and output follow one another, and a code from either of the first two ends the
// command before anything is printed to standard output.
int runCameras(const QStringList &arguments)
{
    RecorderCommand run(QStringLiteral("cameras"),
                        QStringLiteral("Lists the cameras that the recorder with the MAC address "
                                       "MAC sees on its network\n(over HTTPS), and whether each "
                                       "is added. Camera passwords show as *** unless\n"
                                       "--show-passwords is given."),
                        RecorderCommandKind{true,
                                            true,
                                            false,
                                            false,
                                            {kExitOk, kExitNotFound, kExitFailed, kExitRefused,
                                             kExitNotOffered, kExitUsage}});
    const QCommandLineOption showPasswords(QStringLiteral("show-passwords"),
                                           QStringLiteral("Show the cameras' passwords."));
    run.parser.addOption(showPasswords);
    if (const auto code = run.start(arguments))
        return *code;
    QList<TCameraInfo> cameras;
    if (const auto code = discover(run, &cameras))
        return *code;
    // The one flag governs both output forms, so JSON hides the passwords under the same condition
    // as the table.
    const bool show = run.parser.isSet(showPasswords);
    QTextStream out(stdout);
    if (run.json()) {
        QJsonArray array;
        // The const view keeps the loop from detaching the shared list, which would copy it.
        for (const TCameraInfo &camera : std::as_const(cameras))
            array.append(cameraToJson(camera, show));
        run.printJson(jsonText(QJsonDocument(array)));
    } else {
        out << camerasToTable(cameras, show);
    }
    return kExitOk;
}

// Makes two requests on one session: discovery, then the add. The second sends the record that
// discovery returned, with only the user name and password open to replacement, so a camera that
// the recorder does not see cannot be added.
int runCameraAdd(const QStringList &arguments)
{
    RecorderCommand run(
        QStringLiteral("camera-add"),
        QStringLiteral(
            "Adds the camera at the address IP, as the recorder with the MAC address MAC sees it, "
            "to\nthe recorder's camera slot N. The recorder's camera discovery runs first (over "
            "HTTPS), and\nthe fields it reports for that camera are sent, its user name and "
            "password included,\nunless --camera-user or --camera-password-stdin gives others: "
            "the camera password is\nthen the next line of standard input, or its own prompt."),
        RecorderCommandKind{false,
                            true,
                            true,
                            true,
                            {kExitOk, kExitNotFound, kExitFailed, kExitRefused, kExitNotOffered,
                             kExitNothingDone, kExitBusy, kExitUsage}});
    const QCommandLineOption slot = slotOption();
    const QCommandLineOption camera(QStringLiteral("camera"),
                                    QStringLiteral("The camera's IPv4 address."),
                                    QStringLiteral("IP"));
    const QCommandLineOption cameraUser(QStringLiteral("camera-user"),
                                        QStringLiteral("The camera's user name, instead of the "
                                                       "one discovery reports."),
                                        QStringLiteral("U"));
    const QCommandLineOption cameraPasswordStdin(
        QStringLiteral("camera-password-stdin"),
        QStringLiteral("Read the camera's password from standard input (after the recorder's, "
                       "with --password-stdin)."));
    run.parser.addOptions({slot, camera, cameraUser, cameraPasswordStdin});
    // These three are filled by the callbacks below and read after start has returned, so they
    // must outlive both lambdas.
    std::optional<int> slotNo;
    QString address;
    std::optional<QString> password;
    // Checks the options that need no network. The slot comes first, so with two wrong values only
    // the slot is reported.
    const auto validate = [&]() -> std::optional<int> {
        slotNo = slotNumber(run, slot);
        if (!slotNo)
            return kExitUsage;
        address = run.parser.value(camera);
        // A host name does not parse as an address and an IPv6 address has another protocol, so
        // both are refused here.
        if (QHostAddress(address).protocol() != QAbstractSocket::IPv4Protocol) {
            return run.fail(kExitUsage, QStringLiteral("--camera takes the camera's IPv4 address"));
        }
        return std::nullopt;
    };
    // Relies on validate having run, because the prompt names the address stored there. Without
    // either camera option it asks for nothing and the password stays unset, which keeps the
    // discovered one.
    const auto secrets = [&]() -> std::optional<int> {
        if (!run.parser.isSet(cameraUser) && !run.parser.isSet(cameraPasswordStdin))
            return std::nullopt;
        // Giving only --camera-user also leads here, so a new user name is not combined with the
        // password discovery reported for another one.
        password = run.secret(QStringLiteral("Password of the camera at %1: ").arg(address),
                              QStringLiteral("the camera's password"),
                              run.parser.isSet(cameraPasswordStdin),
                              QStringLiteral("--camera-password-stdin"));
        return password ? std::nullopt : std::optional<int>(kExitUsage);
    };
    if (const auto code = run.start(arguments, validate, secrets))
        return *code;
    QList<TCameraInfo> cameras;
    if (const auto code = discover(run, &cameras))
        return *code;
    // Parsed addresses are compared, not their text, so two spellings of one address match. A
    // camera without an address is skipped, and if several share it the first in the list is
    // taken.
    const auto it = std::find_if(cameras.begin(), cameras.end(), [&](const TCameraInfo &c) {
        return c.ip && QHostAddress(*c.ip) == QHostAddress(address);
    });
    // The number of cameras seen helps to tell a mistyped address from a recorder that sees
    // nothing.
    if (it == cameras.end()) {
        QTextStream(stderr) << run.command() << ": " << recorderLabel(run.record())
                            << " sees no camera at " << address << " (it sees " << cameras.size()
                            << "); nothing was added\n";
        return kExitNothingDone;
    }
    // Works on a copy, so the overrides leave the discovered list as it was. Fields that are not
    // overridden go out as reported.
    TCameraInfo chosen = *it;
    if (run.parser.isSet(cameraUser))
        chosen.userName = run.parser.value(cameraUser);
    if (password)
        chosen.passWord = *password;
    // The slot is dereferenced without a test because a failed validation has already ended the
    // command.
    const HttpOutcome outcome = run.session().run([&](HttpConfig &client) {
        client.startAddCamera(run.record(), chosen, *slotNo, run.user(), run.password());
    });
    if (const int code = reportOutcome(run.command(), outcome))
        return code;
    // Brand and model are optional in the record and come from the network, so a missing one
    // prints as empty text and both pass through printable.
    QTextStream(stdout) << "The camera at " << address << " ("
                        << printable(chosen.brandName.value_or(QString())) << ' '
                        << printable(chosen.modelName.value_or(QString())) << ") is in slot "
                        << *slotNo << " of " << recorderLabel(run.record()) << ".\n";
    return kExitOk;
}

// Needs no discovery, since a slot number is enough to name what is removed. It does not look up
// whether the slot holds a camera beforehand.
int runCameraDel(const QStringList &arguments)
{
    RecorderCommand run(QStringLiteral("camera-del"),
                        QStringLiteral("Empties the camera slot N of the recorder with the MAC "
                                       "address MAC."),
                        RecorderCommandKind{false,
                                            false,
                                            false,
                                            true,
                                            {kExitOk, kExitNotFound, kExitFailed, kExitRefused,
                                             kExitNotOffered, kExitBusy, kExitUsage}});
    const QCommandLineOption slot = slotOption();
    run.parser.addOption(slot);
    std::optional<int> slotNo;
    // slotNumber has already printed its message, so only the exit code is added here.
    const auto validate = [&]() -> std::optional<int> {
        slotNo = slotNumber(run, slot);
        return slotNo ? std::nullopt : std::optional<int>(kExitUsage);
    };
    if (const auto code = run.start(arguments, validate))
        return *code;
    const HttpOutcome outcome = run.session().run([&](HttpConfig &client) {
        client.startDelCamera(run.record(), *slotNo, run.user(), run.password());
    });
    if (const int code = reportOutcome(run.command(), outcome))
        return code;
    // Printed only once the outcome has been reported as a success; on failure, standard output
    // gets no such line from here.
    QTextStream(stdout) << "Camera slot " << *slotNo << " of " << recorderLabel(run.record())
                        << " is empty.\n";
    return kExitOk;
}

} // namespace scoutrel::cli
