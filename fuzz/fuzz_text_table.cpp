// Language files are text that anyone can edit or ship: whatever the bytes, the table takes
// no entry from text that is not UTF-8, keeps no quote or line feed in a key or a text,
// finds every line's text again by the line's key, and shows an unknown key as itself.
#include "FuzzPromises.h"
#include "support/HMLocalization.h"

#include <QSet>
#include <QStringDecoder>

using scoutrel::fuzz::bodyOf;
using scoutrel::fuzz::check;

namespace {

const QString kDirectionKey = QStringLiteral("HMLanguageDirection");

bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HMLocalization *table = HMLocalization::sharedInstance();
    table->setLanguageDirection(0);
    const QByteArray contents = bodyOf(data, size);
    table->loadFromContents(contents);
    const QHash<QString, QString> &entries = table->localizedStrings();

    check(table->languageDirection() == 1 || table->languageDirection() == 2);
    if (!isUtf8(contents)) {
        check(entries.isEmpty());
        return 0;
    }
    check(entries.size() <= contents.count('\n') + 1);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        check(!it.key().contains(u'"') && !it.key().contains(u'\n'));
        check(!it->contains(u'"') && !it->contains(u'\n'));
    }

    // Each line with a key and a text: the key finds a text of the table, the last line's
    // text for that key when the key is written the same way on every line.
    int direction = 0;
    QHash<QString, QString> lastText;
    for (const QString &line : QString::fromUtf8(contents).split(u'\n')) {
        const QStringList pieces = line.split(u'"');
        if (pieces.size() < 4)
            continue;
        if (pieces[1] == kDirectionKey) {
            direction = pieces[3] == QLatin1String("ltr") ? 1 : 2;
            continue;
        }
        lastText.insert(pieces[1], pieces[3]);
    }
    QHash<QString, int> spellings;
    for (auto it = lastText.cbegin(); it != lastText.cend(); ++it)
        ++spellings[it.key().toUpper()];
    const QList<QString> texts = entries.values();
    const QSet<QString> tableTexts(texts.cbegin(), texts.cend());
    for (auto it = lastText.cbegin(); it != lastText.cend(); ++it) {
        const QString shown = table->localizedStringForKey(it.key());
        check(tableTexts.contains(shown));
        if (spellings.value(it.key().toUpper()) == 1)
            check(shown == *it);
    }
    if (direction != 0)
        check(table->languageDirection() == direction);
    check(entries.size() <= lastText.size());

    // A key no line has is shown as itself.
    const QString unknown = QStringLiteral("\"no such key\"");
    check(table->localizedStringForKey(unknown) == unknown);
    return 0;
}
