/*
 * Runs a search to its end inside a local event loop, so a command gets the outcome of a
 * signal-driven flow as a return value. searchForRecorder() calls searchAll() with one sought MAC
 * and picks that recorder from the records; reportNotFound() turns its result into a message and
 * an exit code. claimRecorder() is a separate step that hands a lock to the caller. `records` and
 * `origins` run in parallel: entry i of one belongs to entry i of the other.
 */
#include "RecorderSearch.h"

#include "ExitCodes.h"
#include "RecordOutput.h"
#include "SearchOptions.h"
#include "Terminal.h"
#include "flow/SearchFlow.h"
#include "flow/SearchWarnings.h"
#include "support/UtilMethod.h"

#include <QEventLoop>
#include <QTextStream>

#include <cstring>

namespace scoutrel::cli {

SearchResult searchAll(const QString &command, const Timing &timing, const SearchScope &scope,
                       const QList<std::array<quint8, 6>> &sought, bool wholePasses)
{
    SearchResult result;
    SearchFlow search(timing);
    search.setLocalAddress(scope.localAddress);
    search.setInterfaceName(scope.interfaceName);
    search.setTargets(scope.targets);
    warnAboutFailedInterfaces(search, command);
    QList<QByteArray> macs;
    for (const std::array<quint8, 6> &mac : sought)
        macs.append(QByteArray(reinterpret_cast<const char *>(mac.data()), qsizetype(mac.size())));
    search.setSought(macs);
    search.setEndWhenSoughtHeard(!wholePasses);
    // The loop is the context of the three connections below. Their lambdas write to locals by
    // reference, which holds because this function stays in loop.exec() until one of them quits
    // it.
    QEventLoop loop;
    QObject::connect(&search, &SearchFlow::found, &loop, [&](const QList<TKelvaroReply> &records) {
        result.records = records;
        // Origins are looked up now, while `search` exists; it is gone once the caller has the
        // result.
        for (const TKelvaroReply &record : records)
            result.origins.append(search.originOf(record));
        loop.quit();
    });
    QObject::connect(&search, &SearchFlow::noDeviceFound, &loop, [&] {
        // A sought MAC never answered; the others did, each from somewhere.
        result.records = search.heard();
        for (const TKelvaroReply &record : std::as_const(result.records))
            result.origins.append(search.originOf(record));
        loop.quit();
    });
    QObject::connect(&search, &SearchFlow::failed, &loop, [&](const SocketError &error) {
        result.failed = true;
        result.error = error;
        loop.quit();
    });
    search.performReadyToSearch();
    loop.exec();
    // After a failure no pass report is read: boundReached stays false and `error` carries the
    // reason.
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
                                const Timing &timing, const SearchScope &scope,
                                QList<TKelvaroReply> *everyRecorder)
{
    FoundRecorder result;
    const SearchResult search = searchAll(command, timing, scope, {mac}, everyRecorder != nullptr);
    // Replaced before the failure check, so the caller's list does not keep old entries when the
    // search fails.
    if (everyRecorder)
        *everyRecorder = search.records;
    if (search.failed) {
        result.status = FoundRecorder::Status::Failed;
        result.error = search.error;
        return result;
    }
    result.recordersSeen = static_cast<int>(search.records.size());
    // The first record with the MAC wins. Without a match the status keeps its default, NotFound,
    // and recordersSeen lets the message say "among the 3 found" when three others answered.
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
    // The lock is built in the caller's optional so that it outlives this call. It is filled in
    // the Busy and Failed states too, so go by the return value: nullopt means go ahead, a number
    // is the exit code.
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
    err << command << ": cannot claim " << macText << " for a change (" << (*lock)->reason()
        << "); nothing was sent\n";
    return kExitFailed;
}

int reportNotFound(const QString &command, const QString &macText, const FoundRecorder &found)
{
    QTextStream err(stderr);
    // Failure is tested first: recordersSeen is still 0 then, and the next test would report that
    // no device was found.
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

} // namespace scoutrel::cli
