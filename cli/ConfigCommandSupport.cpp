#include "CommandHelp.h"
#include "ConfigCommandSupport.h"

#include "RecordOutput.h"
#include "Subcommand.h"

#include "discovery/DeviceRecord.h"
#include "flow/AddressRules.h"
#include "flow/MacText.h"
#include "flow/SearchFlow.h"
#include "flow/SearchWarnings.h"
#include "platform/SecretWipe.h"
#include "support/HMLocalization.h"
#include "support/UtilMethod.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextStream>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <termios.h>
#include <unistd.h>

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

std::optional<Timing> scaledTiming(const QString &msPerSecond)
{
    bool ok = false;
    const int ms = msPerSecond.toInt(&ok);
    if (!ok || ms < 1 || ms > 1000)
        return std::nullopt;
    Timing timing;
    timing.receiveTimeoutMs = 6 * ms;
    timing.sendTimeoutMs = 6 * ms;
    timing.countdownTickMs = ms;
    timing.formatPollMs = ms;
    timing.searchPassLimitMs = 30 * ms;  // five receive windows
    return timing;
}

std::optional<std::array<quint8, 6>> parseMac(const QString &text)
{
    return macFromText(text);
}

MacCommandLine parseMacCommandLine(QCommandLineParser &parser, const QStringList &arguments,
                                   const QString &command, const QString &name,
                                   const QCommandLineOption &help)
{
    MacCommandLine line;
    QTextStream err(stderr);
    if (!parser.parse(arguments)) {
        err << command << ": " << parser.errorText() << "\nRun '" << command
            << " --help' for the options.\n";
        line.exitCode = kExitUsage;
        return line;
    }
    if (parser.isSet(help)) {
        QTextStream(stdout) << commandHelp(parser, name);
        line.exitCode = kExitOk;
        return line;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        err << command << ": give exactly one MAC address\n";
        line.exitCode = kExitUsage;
        return line;
    }
    line.macText = positional.first();
    line.mac = parseMac(line.macText);
    if (!line.mac) {
        err << command << ": '" << line.macText << "' is not a MAC address (aa:bb:cc:dd:ee:ff)\n";
        line.exitCode = kExitUsage;
    }
    return line;
}

std::optional<QString> readPasswordLine(bool *notUtf8)
{
    if (notUtf8)
        *notUtf8 = false;
    // read(2) one byte at a time into a buffer of our own: no C library buffer keeps the
    // secret, or the lines after it, for the rest of the run, and what follows the line stays
    // unread for the next secret (or for whatever reads the input after this program).
    std::string line;
    line.reserve(256);
    // The line is a password: its bytes are wiped whatever becomes of it.
    WipeOnExit<std::string> wipeLine(line);
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        if (line.size() == line.capacity()) {
            // Grown by hand, so that the shorter buffer is wiped rather than freed as it is.
            std::string larger;
            larger.reserve(line.capacity() * 2);
            larger.assign(line);
            wipe(line);
            line.swap(larger);
        }
        line.push_back(c);
    }
    if (!any)
        return std::nullopt;
    return passwordFromLine(QByteArrayView(line.data(), qsizetype(line.size())), notUtf8);
}

std::optional<QString> passwordFromLine(QByteArrayView line, bool *notUtf8)
{
    if (notUtf8)
        *notUtf8 = false;
    if (line.endsWith('\r'))
        line.chop(1);
    // A byte order mark at the start is a character of the password like any other; the
    // decoder would drop it unless told to keep it.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(line);
    if (decoder.hasError()) {
        wipe(text);
        if (notUtf8)
            *notUtf8 = true;
        return std::nullopt;
    }
    return text;
}

QString unusableLine(bool notUtf8, const QString &otherwise)
{
    return notUtf8 ? QStringLiteral("the password given is not valid UTF-8 text; it was not used")
                   : otherwise;
}

std::optional<QString> credentialProblem(const TKelvaroReply &record, const QString &user,
                                         const QString &password)
{
    constexpr qsizetype kFieldText = 48;  // UTF-8 bytes that a 64-byte Base64 field holds
    const qsizetype userBytes = user.toUtf8().size();
    if (userBytes > kFieldText)
        return QStringLiteral("the user name is %1 bytes long in UTF-8; the recorder takes at "
                              "most %2")
            .arg(userBytes)
            .arg(kFieldText);
    const qsizetype passwordBytes = password.toUtf8().size();
    if (!isVersion15(record) && passwordBytes > kFieldText)
        return QStringLiteral("the password is %1 bytes long in UTF-8; a version 1 recorder "
                              "takes at most %2, and a longer one would be cut")
            .arg(passwordBytes)
            .arg(kFieldText);
    return std::nullopt;
}

std::optional<std::array<QString, 4>> strictDottedQuad(const QString &text)
{
    return strictDottedQuadTexts(text);
}

bool stdinIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

std::optional<QString> promptPassword(const QString &prompt, bool *notUtf8)
{
    // Echo goes off before the prompt shows, so an answer typed the moment it appears is
    // never echoed.
    termios saved{};
    const bool haveTerminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QTextStream(stderr) << prompt << Qt::flush;
    const std::optional<QString> line = readPasswordLine(notUtf8);
    if (haveTerminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return line;
}

SearchResult searchAll(const QString &command, const Timing &timing, const SearchScope &scope,
                       const QList<std::array<quint8, 6>> &sought)
{
    SearchResult result;
    SearchFlow search(timing);
    search.setLocalAddress(scope.localAddress);
    search.setInterfaceName(scope.interfaceName);
    warnAboutFailedInterfaces(search, command);
    QList<QByteArray> macs;
    for (const std::array<quint8, 6> &mac : sought)
        macs.append(QByteArray(reinterpret_cast<const char *>(mac.data()), qsizetype(mac.size())));
    search.setSought(macs);
    QEventLoop loop;
    QObject::connect(&search, &SearchFlow::found, &loop, [&](const QList<TKelvaroReply> &records) {
        result.records = records;
        for (const TKelvaroReply &record : records)
            result.origins.append(search.originOf(record));
        loop.quit();
    });
    QObject::connect(&search, &SearchFlow::noDeviceFound, &loop, [&] {
        result.records = search.heard();
        loop.quit();
    });
    QObject::connect(&search, &SearchFlow::failed, &loop, [&](const SocketError &error) {
        result.failed = true;
        result.error = error;
        loop.quit();
    });
    search.performReadyToSearch();
    loop.exec();
    if (!result.failed) {
        // What `search` says of the same search: replies lost, a bound reached.
        const SearchDevice::PassReport &report = search.lastPassReport();
        result.boundReached = report.bound != SearchDevice::Bound::None;
        useTextTable();
        QTextStream err(stderr);
        for (const QString &warning : searchWarnings(report, timing))
            err << command << ": warning: " << warning << '\n';
    }
    return result;
}

FoundRecorder searchForRecorder(const QString &command, const std::array<quint8, 6> &mac,
                                const Timing &timing, const SearchScope &scope)
{
    FoundRecorder result;
    const SearchResult search = searchAll(command, timing, scope, {mac});
    if (search.failed) {
        result.status = FoundRecorder::Status::Failed;
        result.error = search.error;
        return result;
    }
    result.recordersSeen = static_cast<int>(search.records.size());
    for (qsizetype i = 0; i < search.records.size(); ++i) {
        if (std::memcmp(search.records[i].mac, mac.data(), 6) == 0) {
            result.status = FoundRecorder::Status::Found;
            result.record = search.records[i];
            result.origin = search.origins.value(i);
            break;
        }
    }
    return result;
}

std::optional<int> claimRecorder(const QString &command, const std::array<quint8, 6> &mac,
                                 std::optional<RecorderChangeLock> *lock)
{
    lock->emplace(RecorderChangeLock::tryTake(mac));
    QTextStream err(stderr);
    const QString macText = UtilMethod::macToString(mac.data());
    switch ((*lock)->state()) {
    case RecorderChangeLock::State::Held:
        return std::nullopt;
    case RecorderChangeLock::State::Busy:
        err << command << ": another change of " << macText << " is running";
        if (const std::optional<qint64> holder = (*lock)->holder())
            err << " (process " << *holder << ")";
        err << "; nothing was sent\n";
        return kExitBusy;
    case RecorderChangeLock::State::Failed:
        break;
    }
    err << command << ": cannot claim " << macText << " for a change ("
        << (*lock)->reason() << "); nothing was sent\n";
    return kExitFailed;
}

int reportNotFound(const QString &command, const QString &macText, const FoundRecorder &found)
{
    QTextStream err(stderr);
    if (found.status == FoundRecorder::Status::Failed) {
        err << command << ": the search failed: " << printable(found.error.description) << '\n';
        return kExitFailed;
    }
    if (found.recordersSeen == 0)
        err << command << ": " << localized(QStringLiteral("No device found")) << '\n';
    else
        err << command << ": no recorder with MAC " << macText << " among the "
            << found.recordersSeen << " found\n";
    return kExitNotFound;
}

void useTextTable()
{
    HMLocalization *table = HMLocalization::sharedInstance();
    if (table->activeLanguage().isEmpty())
        table->setLanguage(QStringLiteral("en"));
}

QString localized(const QString &key)
{
    useTextTable();
    return HMLocalization::sharedInstance()->localizedStringForKey(key);
}

}  // namespace scoutrel::cli
