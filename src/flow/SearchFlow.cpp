#include "flow/SearchFlow.h"

#include "platform/Log.h"
#include "discovery/Protocol.h"

#include <QPointer>

#include <algorithm>
#include <cstring>

namespace scoutrel {

namespace {

QByteArray macBytes(const TKelvaroReply &record)
{
    return QByteArray(reinterpret_cast<const char *>(record.mac), sizeof record.mac);
}

}  // namespace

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

SearchFlow::SearchFlow(Timing timing, QObject *parent, InterfaceLister interfaces)
    : QObject(parent), m_search(this, timing, std::move(interfaces))
{
    m_search.setFilterName(QString::fromLatin1(kModelFilter));
}

SearchFlow::~SearchFlow() = default;

void SearchFlow::performReadyToSearch()
{
    m_retriesLeft = kRetryBudget;
    m_passesStarted = 0;
    m_heard.clear();
    performStartSearch();
}

void SearchFlow::hear(const QList<TKelvaroReply> &records)
{
    for (const TKelvaroReply &record : records) {
        const auto same = std::find_if(m_heard.begin(), m_heard.end(), [&](const TKelvaroReply &r) {
            return std::memcmp(r.mac, record.mac, sizeof record.mac) == 0;
        });
        if (same == m_heard.end())
            m_heard.append(record);
        else
            *same = record;
    }
}

bool SearchFlow::heardAllSought() const
{
    return std::all_of(m_sought.cbegin(), m_sought.cend(), [&](const QByteArray &mac) {
        return std::any_of(m_heard.cbegin(), m_heard.cend(),
                           [&](const TKelvaroReply &r) { return macBytes(r) == mac; });
    });
}

std::optional<ReplyOrigin> SearchFlow::originOf(const TKelvaroReply &record) const
{
    const auto found = m_origins.constFind(macBytes(record));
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
    qCDebug(lcFlow) << "search pass" << m_passesStarted << "of" << kRetryBudget + 1;
    emit passStarted(m_passesStarted);
    if (!alive)
        return;
    m_search.startSearch(m_scope);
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
        // A sought recorder heard in an earlier pass keeps where it answered from.
        if (m_sought.isEmpty())
            m_origins.clear();
        for (const TKelvaroReply &record : records)
            m_origins.insert(macBytes(record), search->originOf(record).value_or(ReplyOrigin{}));
        hear(records);
    }

    QPointer<SearchFlow> alive(this);
    emit passEnded(error, records);
    if (!alive || m_isSearching)
        return;  // gone, or a receiver already started another pass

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

}  // namespace scoutrel
