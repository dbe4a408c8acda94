/*
 * Ties the results of a search to the stored list of known recorders and shapes that list for
 * output. rememberHeard() and readKnown() get the list from a KnownRecorders store and pass the
 * outcome through said(), which reports trouble as warnings and still hands back the recorders.
 * notesOf() and searchMetrics() work on such a list, unheardObject() on one entry of it. Recorders
 * are matched by their MAC text, compared exactly.
 */
#include "KnownList.h"

#include "RecordOutput.h"
#include "support/UtilMethod.h"

#include <QHash>
#include <QSet>

namespace scoutrel::cli {

namespace {

QList<KnownRecorder> said(const CommandFrame &frame, const KnownRecorders::Outcome &outcome,
                          QSet<QString> *told = nullptr)
{
    QStringList warnings = outcome.warnings;
    if (!outcome.ok())
        warnings << QStringLiteral("the known recorders were not kept: ") + outcome.error;
    for (const QString &warning : std::as_const(warnings)) {
        // A failed write was appended to `warnings` above, so `told` holds back its repeats too.
        if (told && told->contains(warning))
            continue;
        if (told)
            told->insert(warning);
        frame.warn(warning);
    }
    return outcome.recorders;
}

} // namespace

QList<KnownRecorder> rememberHeard(const CommandFrame &frame, const QList<QJsonObject> &heard,
                                   const QDateTime &now, QSet<QString> *told)
{
    KnownRecorders store;
    return said(frame, store.update([&](QList<KnownRecorder> &known) {
        // With nothing heard the list is left as it was, yet the outcome still supplies the
        // recorders and warnings to return.
        if (heard.isEmpty())
            return false;
        markSeen(known, heard, now);
        return true;
    }),
                told);
}

QList<KnownRecorder> readKnown(const CommandFrame &frame)
{
    KnownRecorders store;
    return said(frame, store.read());
}

NoteLookup notesOf(const QList<KnownRecorder> &known)
{
    QHash<QString, QString> notes;
    for (const KnownRecorder &k : known) {
        if (!k.note.isEmpty())
            notes.insert(k.mac, k.note);
    }
    // The lambda holds its own copy of the hash, so it outlives `known`; a MAC without a note
    // gives an empty string.
    return [notes](const TKelvaroReply &record) {
        return notes.value(UtilMethod::macToString(record.mac));
    };
}

QJsonObject unheardObject(const KnownRecorder &known)
{
    QJsonObject object;
    // Every key of a record heard, so that a reader finds them all in each object; what the
    // file did not keep is null.
    for (const QString &key : recordKeys()) {
        // QJsonObject drops a key that is given an undefined value, so a missing one becomes null
        // first.
        const QJsonValue value = known.record.value(key);
        object.insert(key, value.isUndefined() ? QJsonValue() : value);
    }
    // Set after the loop, so that these win over whatever the last record held under the same
    // keys.
    object.insert(QStringLiteral("mac"), known.mac);
    object.insert(QStringLiteral("note"), known.note);
    object.insert(QStringLiteral("seen"), false);
    object.insert(QStringLiteral("lastSeen"), known.lastSeen.isValid()
                                                  ? QJsonValue(localTimeText(known.lastSeen))
                                                  : QJsonValue());
    return object;
}

SearchMetrics searchMetrics(const QList<std::pair<QJsonObject, bool>> &recorders,
                            const QList<KnownRecorder> &known)
{
    SearchMetrics metrics;
    QSet<QString> listed;
    const auto add = [&metrics](const QJsonObject &o, const QString &mac, bool up) {
        metrics.recorders.append({mac, o.value(QStringLiteral("name")).toString(),
                                  o.value(QStringLiteral("ip")).toString(),
                                  o.value(QStringLiteral("model")).toString(), up});
    };
    for (const auto &[object, up] : recorders) {
        const QString mac = object.value(QStringLiteral("mac")).toString();
        listed.insert(mac);
        add(object, mac, up);
    }
    for (const KnownRecorder &k : known) {
        // With A in `recorders` and both A and B known, A is skipped here and B is added as down.
        if (!listed.contains(k.mac))
            add(k.record, k.mac, false);
    }
    return metrics;
}

} // namespace scoutrel::cli
