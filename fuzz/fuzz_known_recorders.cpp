// The known recorders file is the user's, but anything may have written it: whatever it holds,
// what is read of it has one canonical MAC per recorder, notes that may be kept, and writes
// back to a file that reads the same, whole.
#include "FuzzPromises.h"
#include "flow/KnownRecorders.h"

#include <QRegularExpression>
#include <QSet>

using namespace scoutrel;
using scoutrel::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const KnownFileContent read = parseKnownRecorders(scoutrel::fuzz::bodyOf(data, size));
    static const QRegularExpression mac(QStringLiteral("^[0-9a-f]{2}(:[0-9a-f]{2}){5}$"));
    QSet<QString> macs;
    for (const KnownRecorder &known : read.recorders) {
        check(mac.match(known.mac).hasMatch());
        check(!macs.contains(known.mac));
        macs.insert(known.mac);
        check(!noteProblem(known.note));
        check(!known.record.contains(QStringLiteral("note")));
    }
    const KnownFileContent again = parseKnownRecorders(knownRecordersToJson(read.recorders));
    check(again.problem.isEmpty());
    check(again.recorders.size() == read.recorders.size());
    for (qsizetype i = 0; i < read.recorders.size(); ++i) {
        const KnownRecorder &a = read.recorders[i];
        const KnownRecorder &b = again.recorders[i];
        check(a.mac == b.mac && a.note == b.note && a.record == b.record);
        // Times are kept to the second.
        check(a.lastSeen.isValid() == b.lastSeen.isValid());
        check(!a.lastSeen.isValid() || a.lastSeen.secsTo(b.lastSeen) == 0);
    }
    return 0;
}
