/*
 * Chains search passes through a single-shot timer. A tick starts a pass when nothing forbids it,
 * and the end of that pass arms the timer again. m_ours tells such a pass from the window's own
 * searches, whose passEnded is ignored.
 */
#include "ui/LiveSearch.h"

#include "flow/SearchFlow.h"

namespace scoutrel {

LiveSearch::LiveSearch(SearchFlow &flow, int intervalMs, QObject *parent)
    : QObject(parent), m_flow(flow)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &LiveSearch::tick);
    connect(&m_flow, &SearchFlow::passEnded, this, &LiveSearch::onPassEnded);
}

void LiveSearch::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    if (!on) {
        m_timer.stop();
        giveWay();
    } else if (!m_flow.isSearching()) {
        m_timer.start();
    }
}

void LiveSearch::searchEnded()
{
    if (m_on)
        m_timer.start();
}

void LiveSearch::giveWay()
{
    if (!m_ours)
        return;
    // Cleared before abandonPass, so that a passEnded raised inside that call is not reported as a
    // pass of ours.
    m_ours = false;
    m_flow.abandonPass();
}

void LiveSearch::tick()
{
    if (!m_on)
        return;
    if (m_flow.isSearching())
        return; // the search's end starts the wait again
    if (m_mayRun && !m_mayRun()) {
        m_timer.start();
        return;
    }
    m_ours = true;
    m_flow.performSinglePass();
}

void LiveSearch::onPassEnded(const SocketError &error, const QList<TKelvaroReply> &records)
{
    if (!m_ours)
        return;
    m_ours = false;
    if (m_on)
        m_timer.start();
    // Running out of replies is how a pass normally ends, so a receive time-out counts as success.
    if (error.isReceiveTimeout())
        emit passHeard(records);
    else
        emit passFailed(error);
}

} // namespace scoutrel
