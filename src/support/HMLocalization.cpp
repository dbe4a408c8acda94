#include "support/HMLocalization.h"

#include <QFile>
#include <QStringDecoder>

namespace {

const QString kDirectionKey = QStringLiteral("HMLanguageDirection");

} // namespace

HMLocalization *HMLocalization::sharedInstance()
{
    // A function-local static: the first call makes it once, even when threads race.
    static HMLocalization instance;
    return &instance;
}

void HMLocalization::setLanguage(const QString &languageCode)
{
    m_activeLanguage = languageCode;
    QByteArray contents;
    QFile file(m_resourceDirectory + u'/' + languageCode.toUpper() + QStringLiteral(".txt"));
    if (file.open(QIODevice::ReadOnly))
        contents = file.readAll();
    // A missing or unreadable file still replaces the table, with an empty one.
    loadFromContents(contents);
}

void HMLocalization::loadFromContents(const QByteArray &contents)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(contents);
    QHash<QString, QString> table;
    // Text that is not UTF-8 gives no entries rather than entries with replaced characters.
    if (!decoder.hasError()) {
        for (const QStringView line : QStringView(text).split(u'\n')) {
            // A carriage return stays in the line: it reaches the text only when the text
            // has no closing quote, exactly as the files have always been read.
            const auto pieces = line.split(u'"');
            if (pieces.size() < 4)
                continue;
            const QString key = pieces[1].toString();
            const QString value = pieces[3].toString();
            if (key == kDirectionKey)
                m_languageDirection = value == QLatin1String("ltr") ? 1 : 2;
            else
                table.insert(key.toUpper(), value); // a later line replaces an earlier one
        }
    }
    m_localizedStrings = std::move(table);
}

QString HMLocalization::localizedStringForKey(const QString &key) const
{
    const auto it = m_localizedStrings.constFind(key.toUpper());
    return it == m_localizedStrings.constEnd() ? key : it.value();
}

int HMLocalization::languageDirection() const
{
    return m_languageDirection == 0 ? 1 : m_languageDirection;
}

void HMLocalization::setLanguageDirection(int direction)
{
    m_languageDirection = direction;
}

void HMLocalization::setResourceDirectory(const QString &directory)
{
    m_resourceDirectory = directory;
}
