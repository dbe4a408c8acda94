#pragma once

#include "discovery/SearchDevice.h"
#include "discovery/TKelvaroReply.h"
#include "platform/SocketError.h"
#include "platform/Timing.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace scoutrel {

// The search with retries that the window and the terminal share: a pass, and while a pass
// ends normally with no recorder and retries are left, another pass; at most six passes.
// It owns its SearchDevice (filter "XRV-") and is its delegate. Exactly one of found(),
// noDeviceFound() or failed() ends each search. Main thread only.
class SearchFlow : public QObject, protected SearchDeviceDelegate {
    Q_OBJECT
public:
    static constexpr int kRetryBudget = 5;

    enum class Step { Found, Retry, NoDeviceFound, Failed };
    // What follows a pass that ended with `error` and `recordCount` records, with
    // `retriesLeft` retries still allowed.
    static Step nextStep(const SocketError &error, qsizetype recordCount, int retriesLeft);
    // The retries of a search by unicast to `targets` addresses (none: a broadcast search):
    // as many as keep its requests, over all of its passes, to kMaxTargetAddresses addresses,
    // and never more than kRetryBudget. A /24 keeps them all; a /20 is searched once.
    static int retryBudgetFor(qsizetype targets);

    explicit SearchFlow(Timing timing = {}, QObject *parent = nullptr,
                        InterfaceLister interfaces = broadcastInterfaces);
    ~SearchFlow() override;

    // Every later pass searches only from this local address (a null text: every address of
    // the chosen interfaces) and only on the interface of this name (empty: every interface
    // that is up and can broadcast). Both can be set; the window's interface choice uses them.
    void setLocalAddress(const QString &address) { m_scope.localAddress = address; }
    const QString &localAddress() const { return m_scope.localAddress; }
    void setInterfaceName(const QString &name) { m_scope.interfaceName = name; }
    const QString &interfaceName() const { return m_scope.interfaceName; }
    const SearchScope &scope() const { return m_scope; }
    // Later searches send their requests by unicast to these addresses (SearchScope::targets)
    // instead of broadcasting them; empty: broadcast.
    void setTargets(const QList<quint32> &targets) { m_scope.targets = targets; }

    // Later searches end only once every recorder of `macs` (six bytes each) has answered in
    // one of their passes, or when the passes run out: a pass that leaves one of them unheard
    // counts as a pass that found nobody, whoever else answered. Such a search ends with
    // found() giving every recorder heard in its passes (heard()). Empty, as in the window:
    // any recorder ends a search.
    void setSought(const QList<QByteArray> &macs) { m_sought = macs; }
    // With sought recorders, a pass ends as soon as each of them not yet heard has answered,
    // rather than after the quiet of the receive time-out (the default); the other recorders
    // heard by then are in the pass, those slower to answer may not be.
    void setEndWhenSoughtHeard(bool end) { m_endWhenSoughtHeard = end; }

    // A search with a fresh retry budget, starting with its first pass.
    void performReadyToSearch();
    // One pass that is not a search: no retry follows it, and found(), noDeviceFound() and
    // failed() stay silent; passEnded() alone reports it. A list that keeps itself current
    // runs these between searches; a search started meanwhile takes the pass's place.
    void performSinglePass();
    // The pass under way (or, after its end, the last one) is such a pass.
    bool isSinglePass() const { return m_singlePass; }
    // Ends the pass under way, if any, reporting nothing of it.
    void abandonPass();
    // One pass; its end decides on a retry. The answer of the engine's start is not needed:
    // a failure comes back as the end of the pass.
    void performStartSearch();

    int retriesLeft() const { return m_retriesLeft; }
    // The most passes a search with the current scope runs.
    int passBudget() const { return retryBudgetFor(m_scope.targets.size()) + 1; }
    int passesStarted() const { return m_passesStarted; }
    bool isSearching() const { return m_isSearching; }
    // The records of the last pass that ended normally.
    const QList<TKelvaroReply> &records() const { return m_records; }
    // Every recorder the passes of this search heard, in the order first heard, each by its
    // latest answer.
    const QList<TKelvaroReply> &heard() const { return m_heard; }
    // Where a record of the last pass that ended normally came from; kept while later
    // passes run (which empty records()), so a recorder picked from the list can still be
    // addressed where it answered.
    std::optional<ReplyOrigin> originOf(const TKelvaroReply &record) const;
    // The interfaces that failed in the pass that ended last (a pass that still ended
    // normally on the others among them), in the order they failed.
    const QList<InterfaceFailure> &passFailures() const { return m_passFailures; }
    SearchDevice &searchDevice() { return m_search; }
    // The bound, rounds and losses of the last pass that ended: what a search warns of.
    const SearchDevice::PassReport &lastPassReport() const { return m_lastReport; }

signals:
    void passStarted(int pass); // 1 for the first pass of a search
    void passEnded(const SocketError &error, const QList<TKelvaroReply> &records);
    void found(const QList<TKelvaroReply> &records);
    void noDeviceFound();
    void failed(const SocketError &error);

protected:
    void onSearchEnd(SearchDevice *search, const SocketError &error) override;

private:
    void hear(const QList<TKelvaroReply> &records);
    // Brings m_heardAt up to m_heard.
    void indexHeard();
    bool heardAllSought();

    SearchDevice m_search;
    SearchScope m_scope;
    QList<InterfaceFailure> m_passFailures;
    QList<TKelvaroReply> m_records;
    QList<TKelvaroReply> m_heard;
    QHash<quint64, qsizetype> m_heardAt; // by macKey, the index in m_heard; may lag behind
    QList<QByteArray> m_sought;
    bool m_endWhenSoughtHeard = false;
    QHash<quint64, ReplyOrigin> m_origins; // by macKey
    SearchDevice::PassReport m_lastReport;
    int m_retriesLeft = 0;
    int m_passesStarted = 0;
    bool m_isSearching = false;
    bool m_singlePass = false;
};

} // namespace scoutrel
