/*
 * Turns the records of each finished search or pass into the rows of the list and the entries of
 * the known recorders file. takePass feeds them to m_live, folds the reported changes into
 * m_changes, batches the last-seen records and ends in showList, which builds the rows anew. The
 * file's answers come back through knownUpdated and noteDone. Rows and changes are keyed by the
 * raw MAC bytes, the unsaved batch and the notes by MAC text, so the two kinds of key must not be
 * mixed.
 */
#include "ui/LiveSite.h"

#include "flow/SearchFlow.h"
#include "support/HMLocalization.h"
#include "support/UtilMethod.h"
#include "ui/KnownStore.h"
#include "ui/LiveSearch.h"
#include "ui/ModalPresenter.h"
#include "ui/RecorderList.h"
#include "ui/RowStateModel.h"

#include <QAction>
#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <cstring>

namespace scoutrel {

namespace {

// The explicit length keeps zero bytes inside a MAC, and the copy lets the key outlive the record.
QByteArray macBytes(const TKelvaroReply &record)
{
    return QByteArray(reinterpret_cast<const char *>(record.mac), sizeof record.mac);
}

// Cuts the text to `width` bytes and writes no terminator: a text that fills the field has no zero
// after it, and a shorter one relies on the field having been zeroed before. Characters outside
// Latin-1 do not survive.
void putText(char *field, qsizetype width, const QString &text)
{
    const QByteArray bytes = text.toLatin1().left(width);
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

} // namespace

TKelvaroReply recordFromKnown(const KnownRecorder &known)
{
    // Zeroed first, since putText does not pad and a value the file lacks must read as empty or 0.
    TKelvaroReply record{};
    const QJsonObject &r = known.record;
    UtilMethod::StringToMac(known.mac, record.mac);
    putText(record.nvrName, sizeof record.nvrName, r.value(QStringLiteral("name")).toString());
    putText(record.modelName, sizeof record.modelName, r.value(QStringLiteral("model")).toString());
    UtilMethod::StringToIp(r.value(QStringLiteral("ip")).toString(), record.ip);
    UtilMethod::StringToIp(r.value(QStringLiteral("netmask")).toString(), record.netmask);
    UtilMethod::StringToIp(r.value(QStringLiteral("gateway")).toString(), record.gateway);
    const int port = r.value(QStringLiteral("httpPort")).toInt();
    // Low byte first: port 8080 is 0x1f90, so httpPort[0] gets 0x90 and httpPort[1] gets 0x1f.
    record.httpPort[0] = quint8(port & 0xff);
    record.httpPort[1] = quint8((port >> 8) & 0xff);
    record.dhcp = r.value(QStringLiteral("dhcp")).toInt() == 1 ? 1 : 0;
    if (r.value(QStringLiteral("version")).toString() == QLatin1String("1.5"))
        record.head[18] = 3;
    return record;
}

LiveSite::LiveSite(QWidget *window, SearchFlow &flow, RecorderList &list, ModalPresenter &presenter,
                   int intervalMs)
    : QObject(&list), m_window(window), m_flow(flow), m_list(list), m_presenter(presenter),
      m_states(new RowStateModel(this)), m_search(new LiveSearch(flow, intervalMs, this))
{
    // The model is given pointers to these two members, so after a change to either a refresh() is
    // enough to show it.
    m_states->setLiveList(&m_live);
    m_states->setChanges(&m_changes);
    m_list.insertRowModel(m_states);
    m_list.setFilterTextColumns({m_states->noteColumn()});
    m_list.setColumnShown(m_states->lastSeenColumn(), false);
    m_list.setColumnShown(m_states->noteColumn(), false);
    connect(m_states, &RowStateModel::noteEdited, this, &LiveSite::noteEdited);
    // F2, or a double click on the cell, as in a file manager.
    m_editNote = new QAction(this);
    m_editNote->setObjectName(QStringLiteral("actionEditNote"));
    m_editNote->setShortcut(QKeySequence(Qt::Key_F2));
    connect(m_editNote, &QAction::triggered, this,
            [this] { m_list.editCell(m_states->noteColumn()); });
    m_list.addRowAction(m_editNote);
    m_list.setNoteLookup([this](const TKelvaroReply &r) { return m_states->noteOf(r); });
    // Passes of the switch take the same path as searches of the window, but only they emit
    // listChanged. A failed pass is not handled here, so the rows stay as they are.
    connect(m_search, &LiveSearch::passHeard, this, [this](const QList<TKelvaroReply> &records) {
        takePass(records, [this](const TKelvaroReply &r) { return m_flow.originOf(r); });
        emit listChanged();
    });
}

LiveSite::~LiveSite()
{
    writeSeen();
}

void LiveSite::writeSeen()
{
    // Without a store the batch is dropped. The interval starts anew even when there was nothing
    // to write.
    if (m_store && !m_unsaved.isEmpty())
        m_store->markSeen(m_unsaved.values(), m_unsavedAt);
    m_unsaved.clear();
    m_sinceWrite.start();
}

void LiveSite::rememberSeen(const QList<QJsonObject> &records, const QDateTime &now, bool news)
{
    // Keyed by MAC, so several passes between two writes leave one entry for each recorder, the
    // latest.
    for (const QJsonObject &record : records)
        m_unsaved.insert(record.value(QStringLiteral("mac")).toString(), record);
    if (!records.isEmpty())
        m_unsavedAt = now;
    // The clock is invalid until the first write, so the first pass is written at once. After a
    // write at 0 s, passes without news at 20 s and 40 s only add to the batch, and one at 60 s
    // writes it.
    if (news || !m_sinceWrite.isValid() || m_sinceWrite.elapsed() >= kSeenWriteIntervalMs)
        writeSeen();
}

void LiveSite::setLanguageText()
{
    m_editNote->setText(localText("Edit note") + QStringLiteral("..."));
    m_states->refresh();
}

void LiveSite::showLiveColumns()
{
    m_list.setColumnShown(m_states->lastSeenColumn(), true);
    m_list.setColumnShown(m_states->noteColumn(), true);
}

void LiveSite::setKnownFile(const QString &path)
{
    m_store.reset();
    if (path.isEmpty())
        return;
    m_store = std::make_unique<KnownStore>(path);
    // Connected before read(), so that no answer to it can be missed.
    connect(m_store.get(), &KnownStore::updated, this, &LiveSite::knownUpdated);
    connect(m_store.get(), &KnownStore::noteDone, this, &LiveSite::noteDone);
    m_store->read();
}

QString LiveSite::knownFile() const
{
    return m_store ? m_store->filePath() : QString();
}

int LiveSite::pendingFileRequests() const
{
    return m_store ? m_store->pending() : 0;
}

void LiveSite::setMayRun(std::function<bool()> mayRun)
{
    m_search->setMayRun(std::move(mayRun));
}

void LiveSite::setKeepSearching(bool on)
{
    if (on == m_search->isOn())
        return;
    // Switched before showList, which picks its source by isOn().
    m_search->setOn(on);
    // On, the recorders of earlier passes that were not heard since show again, as missing.
    if (!searching())
        showList();
}

bool LiveSite::keepSearching() const
{
    return m_search->isOn();
}

void LiveSite::setShowKnown(bool on)
{
    if (on == m_showKnown)
        return;
    // During a search of the window only the flag changes; searchEnded builds the list with it.
    m_showKnown = on;
    if (!searching())
        showList();
}

bool LiveSite::searching() const
{
    // A pass of ours leaves the list as it is; a search of the window empties it.
    return m_flow.isSearching() && !m_flow.isSinglePass();
}

void LiveSite::searchStarting()
{
    m_search->giveWay();
}

void LiveSite::searchEnded(const QList<TKelvaroReply> &records, const OriginLookup &originOf,
                           bool heard)
{
    if (heard) {
        takePass(records, originOf);
    } else {
        // A search that could not run heard nobody: the list is empty, as before it.
        m_lastFound.clear();
        showList();
    }
    // Starts the wait for the next pass after a failed search too. The failed one is not passed to
    // m_live, so it makes no recorder missing.
    m_search->searchEnded();
}

void LiveSite::takePass(const QList<TKelvaroReply> &records, const OriginLookup &originOf)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<LiveEvent> events = m_live.takePass(records, now, originOf);
    // The recorders of the window's first search are the site as found, not newcomers.
    if (!m_anyHeard && !records.isEmpty()) {
        // Empty passes leave this false: if two searches hear nobody and the third hears five
        // recorders, those five are acknowledged as the site as found.
        m_anyHeard = true;
        for (const LiveRow &row : m_live.rows())
            m_live.acknowledge(macBytes(row.record));
    }
    keepChanges();
    m_lastFound = records;
    // A recorder gone missing has no newer last-seen time to store, so that event alone does not
    // force a write.
    const bool news = std::any_of(events.cbegin(), events.cend(), [](const LiveEvent &e) {
        return e.kind != LiveEvent::Kind::Missing;
    });
    if (m_store)
        rememberSeen(recordsToObjects(records, originOf), now, news);
    showList();
}

// Merges the changes of the latest pass into those the user has not seen yet. A field going from
// 80 to 8080 is kept as 80 to 8080; going on to 8000 it becomes 80 to 8000; back at 80 its entry
// is erased, as nothing differs from what the user last saw.
void LiveSite::keepChanges()
{
    for (const LiveRow &row : m_live.rows()) {
        if (row.changes.isEmpty())
            continue;
        // A reference into the hash, which creates the entry if there is none; nothing may be
        // inserted into m_changes while it is in use.
        QList<FieldChange> &kept = m_changes[macBytes(row.record)];
        for (const FieldChange &change : row.changes) {
            const auto same = std::find_if(kept.begin(), kept.end(), [&](const FieldChange &c) {
                return c.key == change.key;
            });
            if (same == kept.end())
                kept << change;
            else if (same->before == change.after)
                kept.erase(same); // changed back
            else
                same->after = change.after;
        }
        // acknowledge() only asks whether the key is present, so an empty list must not stay
        // behind.
        if (kept.isEmpty())
            m_changes.remove(macBytes(row.record));
    }
}

std::optional<ReplyOrigin> LiveSite::originOf(const TKelvaroReply &record) const
{
    const LiveRow *row = m_live.row(macBytes(record));
    return row ? row->origin : std::nullopt;
}

void LiveSite::showList()
{
    QList<TKelvaroReply> shown;
    if (m_search->isOn()) {
        shown.reserve(m_live.rows().size());
        for (const LiveRow &row : m_live.rows())
            shown << row.record;
    } else {
        shown = m_lastFound;
    }
    QSet<QByteArray> notFound;
    if (m_showKnown) {
        QSet<QByteArray> listed;
        listed.reserve(shown.size());
        for (const TKelvaroReply &record : std::as_const(shown))
            listed.insert(macBytes(record));
        // With A and B shown and B, C and C known, B is skipped, C is appended once, and notFound
        // holds C alone.
        for (const KnownRecorder &known : std::as_const(m_known)) {
            const TKelvaroReply record = recordFromKnown(known);
            const QByteArray mac = macBytes(record);
            if (listed.contains(mac))
                continue;
            listed.insert(mac);
            notFound.insert(mac);
            shown << record;
        }
    }
    // Set before the records, so that rows looked up while the list fills are already known as
    // absent.
    m_states->setNotFound(notFound);
    m_list.setRecords(shown, [this](const TKelvaroReply &r) { return originOf(r); });
    m_states->refresh();
}

bool LiveSite::isAbsent(const TKelvaroReply &record) const
{
    return m_states->isAbsent(record);
}

void LiveSite::acknowledge(const TKelvaroReply &record)
{
    const LiveRow *row = m_live.row(macBytes(record));
    // Nothing is marked on this recorder, so selecting it costs no refresh.
    if (!row || (!row->isNew && !m_changes.contains(macBytes(record))))
        return;
    m_live.acknowledge(macBytes(record));
    m_changes.remove(macBytes(record));
    m_states->refresh();
}

void LiveSite::knownUpdated(const QList<KnownRecorder> &known, const QStringList &warnings,
                            const QString &error)
{
    m_known = known;
    m_states->setKnown(known);
    // The known recorders add rows only while they are shown; otherwise just the cells can differ.
    if (m_showKnown && !searching())
        showList();
    else
        m_states->refresh();
    // Each once: a folder that cannot be written would otherwise say so after every pass.
    QStringList said = warnings;
    if (!error.isEmpty())
        said << localText("Known not kept").arg(error);
    said.erase(std::remove_if(said.begin(), said.end(),
                              [this](const QString &w) { return m_warned.contains(w); }),
               said.end());
    if (said.isEmpty())
        return;
    // Remembered before the warning opens, because showWarning returns only when it is dismissed,
    // and an update arriving meanwhile must not say the same again.
    for (const QString &w : std::as_const(said))
        m_warned.insert(w);
    m_presenter.showWarning(m_window, said.join(QStringLiteral("\n\n")), localText("Button Close"));
}

void LiveSite::noteEdited(const QString &mac, const QString &note)
{
    // The row shows the new text while the file request is under way; noteDone ends that, also
    // when there is no file and it is called from here with an error.
    m_states->setPendingNote(mac, note);
    m_states->refresh();
    if (m_store)
        m_store->setNote(mac, note);
    else
        noteDone(mac, note, localText("Known no file"));
}

void LiveSite::noteDone(const QString &mac, const QString &note, const QString &error)
{
    // Cleared on success and failure alike, and before the warning, so that a note that was not
    // kept no longer stands in the row while the message is open.
    m_states->clearPendingNote(mac);
    m_states->refresh();
    if (!error.isEmpty())
        m_presenter.showWarning(m_window, localText("Note not kept").arg(note, error),
                                localText("Button Close"));
}

} // namespace scoutrel
