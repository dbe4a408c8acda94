#include "flow/SearchFlow.h"

#include "discovery/DeviceRecord.h"
#include "discovery/Protocol.h"
#include "discovery/TargetRanges.h"
#include "platform/Log.h"

#include <QPointer>

#include <algorithm>

namespace scoutrel {

SearchFlow::Step SearchFlow::nextStep(const SocketError &error, qsizetype recordCount,
                                      int retriesLeft)
{
    // Only the receive time-out is a normal end; any other error gives up at once.
    if (!error.isReceiveTimeout())
        return Step::Failed;
    if (recordCount > 0)
        return Step::Found;
    return retriesLeft > 0 ? Step::Retry : Step::NoDeviceFound;
}

int SearchFlow::retryBudgetFor(qsizetype targets)
{
    if (targets <= 0)
        return kRetryBudget;
    return int(std::clamp<qsizetype>(kMaxTargetAddresses / targets - 1, 0, kRetryBudget));
}

SearchFlow::SearchFlow(Timing timing, QObject *parent, InterfaceLister interfaces)
    : QObject(parent), m_search(this, timing, std::move(interfaces))
{
    m_search.setFilterName(QString::fromLatin1(kModelFilter));
}

SearchFlow::~SearchFlow() = default;

void SearchFlow::performReadyToSearch()
{
    m_singlePass = false;
    // A sweep of many addresses is not repeated as often as a broadcast: each pass sends to
    // every one of them.
    m_retriesLeft = retryBudgetFor(m_scope.targets.size());
    m_passesStarted = 0;
    m_heard.clear();
    m_heardAt.clear();
    performStartSearch();
}

void SearchFlow::performSinglePass()
{
    m_singlePass = true;
    m_retriesLeft = 0;
    performStartSearch();
}

void SearchFlow::abandonPass()
{
    if (!m_isSearching)
        return;
    m_search.endSearch();
    m_isSearching = false;
}

void SearchFlow::hear(const QList<TKelvaroReply> &records)
{
    if (m_heard.isEmpty()) {
        // The first pass that hears anyone gives the list as it is, one record per recorder
        // already; the index by MAC waits until a later pass or the sought check needs it.
        m_heard = records;
        m_heardAt.clear();
        return;
    }
    indexHeard();
    // By MAC, so a pass at the recorder bound costs a look-up per record, not a walk of all.
    m_heardAt.reserve(m_heard.size() + records.size());
    for (const TKelvaroReply &record : records) {
        const auto at = m_heardAt.constFind(macKey(record.mac));
        if (at == m_heardAt.constEnd()) {
            m_heardAt.insert(macKey(record.mac), m_heard.size());
            m_heard.append(record);
        } else {
            m_heard[*at] = record;
        }
    }
}

void SearchFlow::indexHeard()
{
    if (m_heardAt.size() == m_heard.size())
        return;
    m_heardAt.clear();
    m_heardAt.reserve(m_heard.size());
    for (qsizetype i = 0; i < m_heard.size(); ++i)
        m_heardAt.insert(macKey(m_heard[i].mac), i);
}

bool SearchFlow::heardAllSought()
{
    indexHeard();
    return std::all_of(m_sought.cbegin(), m_sought.cend(), [&](const QByteArray &mac) {
        return mac.size() == 6 &&
               m_heardAt.contains(macKey(reinterpret_cast<const quint8 *>(mac.constData())));
    });
}

std::optional<ReplyOrigin> SearchFlow::originOf(const TKelvaroReply &record) const
{
    const auto found = m_origins.constFind(macKey(record.mac));
    if (found == m_origins.constEnd())
        return std::nullopt;
    return *found;
}

void SearchFlow::performStartSearch()
{
    m_isSearching = true;
    m_records.clear();
    ++m_passesStarted;
    QPointer<SearchFlow> alive(this);
    // No "of 6": a watch runs pass after pass, beyond any budget of retries.
    qCDebug(lcFlow) << "search pass" << m_passesStarted;
    QSet<quint64> awaited;
    if (m_endWhenSoughtHeard) {
        indexHeard();
        for (const QByteArray &mac : std::as_const(m_sought)) {
            if (mac.size() != 6)
                continue;
            const quint64 key = macKey(reinterpret_cast<const quint8 *>(mac.constData()));
            if (!m_heardAt.contains(key))
                awaited.insert(key);
        }
    }
    m_search.setEndWhenHeard(awaited);
    emit passStarted(m_passesStarted);
    if (!alive)
        return;
    // A request that could not go out ends the pass through onSearchEnd with its error, which
    // is where every end is handled.
    (void)m_search.startSearch(m_scope);
}

void SearchFlow::onSearchEnd(SearchDevice *search, const SocketError &error)
{
    if (!m_isSearching)
        return;
    // Closing the pass first means no later time-out of it can end it a second time.
    search->endSearch();
    m_isSearching = false;
    m_passFailures = search->failures();
    m_lastReport = search->passReport();
    QList<TKelvaroReply> records;
    if (error.isReceiveTimeout())
        records = search->getReplyArray();
    m_records = records;
    if (error.isReceiveTimeout()) {
        // A sought recorder heard in an earlier pass keeps where it answered from; otherwise
        // the pass's own table serves, shared rather than copied.
        if (m_sought.isEmpty()) {
            m_origins = search->origins();
        } else {
            for (auto at = search->origins().cbegin(); at != search->origins().cend(); ++at)
                m_origins.insert(at.key(), at.value());
        }
        hear(records);
    }

    QPointer<SearchFlow> alive(this);
    emit passEnded(error, records);
    if (!alive || m_isSearching)
        return; // gone, or a receiver already started another pass
    if (m_singlePass)
        return;

    const qsizetype counted =
        m_sought.isEmpty() ? records.size() : (heardAllSought() ? m_heard.size() : 0);
    switch (nextStep(error, counted, m_retriesLeft)) {
    case Step::Found:
        emit found(m_sought.isEmpty() ? records : m_heard);
        break;
    case Step::Retry:
        performStartSearch();
        if (alive)
            --m_retriesLeft;
        break;
    case Step::NoDeviceFound:
        emit noDeviceFound();
        break;
    case Step::Failed:
        emit failed(error);
        break;
    }
}

} // namespace scoutrel
