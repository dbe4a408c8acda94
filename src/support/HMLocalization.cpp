#include "support/HMLocalization.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace {

const QString kDirectionKey = QStringLiteral("HMLanguageDirection");
const QString kEnglish = QStringLiteral("en");

} // namespace

HMLocalization *HMLocalization::sharedInstance()
{
    // A function-local static: the first call makes it once, even when threads race.
    static HMLocalization instance;
    return &instance;
}

QByteArray HMLocalization::readLanguageFile(const QString &languageCode) const
{
    QFile file(m_resourceDirectory + u'/' + languageCode.toUpper() + QStringLiteral(".txt"));
    // A missing or unreadable file reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void HMLocalization::setLanguage(const QString &languageCode)
{
    m_activeLanguage = languageCode;
    // A missing or unreadable file still replaces the table, with an empty one.
    loadFromContents(readLanguageFile(languageCode));
    // English stands behind every other language, for keys its file does not have yet. Only
    // its texts count: the direction is the chosen language's.
    if (languageCode.compare(kEnglish, Qt::CaseInsensitive) != 0)
        m_englishStrings = parse(readLanguageFile(kEnglish)).strings;
}

HMLocalization::Parsed HMLocalization::parse(const QByteArray &contents)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(contents);
    Parsed parsed;
    // Text that is not UTF-8 gives no entries rather than entries with replaced characters.
    if (decoder.hasError())
        return parsed;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        // A carriage return stays in the line: it reaches the text only when the text has no
        // closing quote, exactly as the files have always been read.
        const auto pieces = line.split(u'"');
        if (pieces.size() < 4)
            continue;
        const QString key = pieces[1].toString();
        const QString value = pieces[3].toString();
        if (key == kDirectionKey)
            parsed.direction = value == QLatin1String("ltr") ? 1 : 2;
        else
            parsed.strings.insert(key.toUpper(), value); // a later line replaces an earlier one
    }
    return parsed;
}

void HMLocalization::loadFromContents(const QByteArray &contents)
{
    Parsed parsed = parse(contents);
    if (parsed.direction != 0)
        m_languageDirection = parsed.direction;
    m_localizedStrings = std::move(parsed.strings);
    m_englishStrings.clear();
}

QString HMLocalization::localizedStringForKey(const QString &key) const
{
    const QString upper = key.toUpper();
    auto it = m_localizedStrings.constFind(upper);
    if (it != m_localizedStrings.constEnd())
        return it.value();
    it = m_englishStrings.constFind(upper);
    return it == m_englishStrings.constEnd() ? key : it.value();
}

QStringList HMLocalization::availableLanguages() const
{
    QStringList codes;
    const QStringList files =
        QDir(m_resourceDirectory).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    for (QString code : files) {
        // "PT-BR.txt" is the file of "pt-BR": the language in lower case, the rest as written.
        code.chop(4);
        const qsizetype dash = code.indexOf(u'-');
        codes << code.left(dash).toLower() + (dash < 0 ? QString() : code.mid(dash));
    }
    return codes;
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
