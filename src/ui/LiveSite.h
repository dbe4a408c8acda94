#pragma once

#include "discovery/TKelvaroReply.h"
#include "flow/KnownRecorders.h"
#include "flow/LiveList.h"
#include "flow/RecordExport.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QWidget;

// The list as a live site: every search and every pass of the "Keep searching" switch goes
// into one LiveList, so each row keeps its state by MAC (new, changed, missing, back) and its
// last-seen time; the recorders heard are remembered in the known recorders file with the
// user's notes, and with "Show known recorders" those not found now are listed too, greyed.
// What the list shows is made here: with the switch off, the last search's recorders, as
// before; with it on, every recorder of the window's passes, the missing ones greyed. Main
// thread only.
namespace scoutrel {

class KnownStore;
class LiveSearch;
class ModalPresenter;
class RecorderList;
class RowStateModel;
class SearchFlow;

// The record a known recorder was last heard with, as far as the file keeps it.
TKelvaroReply recordFromKnown(const KnownRecorder &known);

class LiveSite : public QObject {
    Q_OBJECT

public:
    // None of these is owned; all outlive the site. `window` is where a note's failure shows.
    LiveSite(QWidget *window, SearchFlow &flow, RecorderList &list, ModalPresenter &presenter,
             int intervalMs);
    // Keeps the last-seen times not yet written.
    ~LiveSite() override;

    // The known recorders file is rewritten whole, so the passes of "Keep searching" write
    // their last-seen times at most this often, unless a recorder came, changed or came back.
    static constexpr int kSeenWriteIntervalMs = 60000;

    // Where the known recorders are kept ("" keeps none); read at once.
    void setKnownFile(const QString &path);
    QString knownFile() const;
    // Not while this says no (an apply, a format, a dialog).
    void setMayRun(std::function<bool()> mayRun);

    void setKeepSearching(bool on);
    bool keepSearching() const;
    void setShowKnown(bool on);
    bool showKnown() const { return m_showKnown; }

    // The Last seen and Note columns, hidden until the user turns a switch on (or shows
    // them from the header's menu), so that the list starts as it always did.
    void showLiveColumns();

    // A search of the window is about to start: a pass of ours gives way to it.
    void searchStarting();
    // Writes the last-seen times not yet written (the window closes).
    void writeSeen();
    // Texts from the shared text table.
    void setLanguageText();
    // A search of the window ended with `records` (empty: nobody answered, or it failed,
    // `heard` false); the list shows what follows from them.
    void searchEnded(const QList<TKelvaroReply> &records, const OriginLookup &originOf,
                     bool heard = true);

    // Missing, or known and not found: shown, but not there to act on.
    bool isAbsent(const TKelvaroReply &record) const;
    // The user selected the recorder: no longer marked new, nor its changes.
    void acknowledge(const TKelvaroReply &record);

    const LiveList &live() const { return m_live; }
    RowStateModel &states() { return *m_states; }
    // Requests to the file not yet done (tests wait for them).
    int pendingFileRequests() const;
    const QList<KnownRecorder> &known() const { return m_known; }

signals:
    // A pass of the switch changed the list.
    void listChanged();

private:
    void takePass(const QList<TKelvaroReply> &records, const OriginLookup &originOf);
    void keepChanges();
    // The recorders of a pass were heard at `now`; `news`: one of them came, changed or came
    // back, so the file hears of it at once.
    void rememberSeen(const QList<QJsonObject> &records, const QDateTime &now, bool news);
    // A search of the window runs: the list is empty until it ends.
    bool searching() const;
    void showList();
    void knownUpdated(const QList<KnownRecorder> &known, const QStringList &warnings,
                      const QString &error);
    void noteEdited(const QString &mac, const QString &note);
    void noteDone(const QString &mac, const QString &note, const QString &error);
    std::optional<ReplyOrigin> originOf(const TKelvaroReply &record) const;

    QWidget *m_window;
    SearchFlow &m_flow;
    RecorderList &m_list;
    ModalPresenter &m_presenter;
    LiveList m_live;
    RowStateModel *m_states;
    LiveSearch *m_search;
    QAction *m_editNote;
    std::unique_ptr<KnownStore> m_store;
    QList<KnownRecorder> m_known;
    // By MAC, the fields changed since the user last selected the recorder, each with its
    // value before the first of those changes and after the last: a change is marked until
    // it has been seen, not for one search only.
    QHash<QByteArray, QList<FieldChange>> m_changes;
    QList<TKelvaroReply> m_lastFound;      // the last search's or pass's recorders
    QSet<QString> m_warned;                // file warnings already said
    QHash<QString, QJsonObject> m_unsaved; // by MAC text: heard, not yet written
    QDateTime m_unsavedAt;                 // when they were last heard
    QElapsedTimer m_sinceWrite;
    bool m_showKnown = false;
    bool m_anyHeard = false; // a pass has heard someone: later ones bring new recorders
};

} // namespace scoutrel
