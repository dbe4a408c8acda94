/*
 * Builds the protocol settings by starting from the built-in values and replacing those for which
 * the file holds a well-formed value. A path is first checked and opened as an INI file, then
 * load() reads its "protocol" group through Reader, which treats a missing key silently and a
 * malformed one with a warning. The shared instance goes through the same steps once, on first
 * use.
 */
#include "config/ProtocolSettings.h"

#include "config/CredentialField.h"
#include "platform/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QtDebug>

#include <optional>

namespace scoutrel {

namespace {

// The values every recorder holds; see the protocol notes of the project.
const QByteArray kDigestConstant = QByteArrayLiteral("N7vR-C0nf1g-v15!");
const QString kSeparator = QStringLiteral(":");
const QByteArray kCounterConstant = QByteArray::fromHex("5AA5");
constexpr quint8 kCounterFiller = 0x3C;
const QByteArray kChangeCounterConstant = QByteArray::fromHex("13579BDF2468ACE0");
const QString kDefaultUserName = QStringLiteral("admin");
// UTF-8 bytes whose Base64 text fills a credential field exactly.
constexpr qsizetype kCredentialTextBytes = kCredentialFieldSize / 4 * 3;

bool isPrintableAscii(QChar c)
{
    return c.unicode() >= 0x20 && c.unicode() < 0x7F;
}

bool isAsciiHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// The text of a key, or none when it is present but not a single text (a comma makes a list).
std::optional<QString> textValue(const QVariant &value)
{
    // An INI file can also yield a byte array, written as @ByteArray(...), so that type is
    // accepted beside plain text.
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toString();
}

// Keys are looked up in whatever group is open on the settings object, so the group must be begun
// before the first read. The object is held by reference and must outlive the reader.
class Reader {
public:
    explicit Reader(QSettings &settings) : m_settings(settings) {}

    // The key's text when it is set and `valid` holds for it; else none, with one warning
    // when it is set.
    template <typename Valid>
    std::optional<QString> read(const QString &key, const char *form, Valid valid)
    {
        const QVariant value = m_settings.value(key);
        if (!value.isValid())
            return std::nullopt;
        const std::optional<QString> text = textValue(value);
        if (text && valid(*text))
            return text;
        // The message gives the key, the file and the expected form but not the value, which may
        // be a password.
        qCWarning(scoutrel::lcConfig).noquote()
            << QStringLiteral("scoutrel: the protocol setting %1 in %2 is not %3; the "
                              "built-in value is used")
                   .arg(key, m_settings.fileName(), QLatin1String(form));
        return std::nullopt;
    }

    QByteArray hexBytes(const QString &key, const QByteArray &fallback)
    {
        // The fallback sets the required length: a 2-byte default asks for exactly 4 digits, so
        // the result has the fallback's size either way.
        const qsizetype digits = fallback.size() * 2;
        const QString form = QStringLiteral("%1 ASCII hex digits").arg(digits);
        const std::optional<QString> text = read(key, qPrintable(form), [digits](const QString &t) {
            // Each character is checked because QByteArray::fromHex skips characters that are not
            // hex digits and would return fewer bytes without an error.
            return t.size() == digits && std::all_of(t.begin(), t.end(), isAsciiHexDigit);
        });
        return text ? QByteArray::fromHex(text->toLatin1()) : fallback;
    }

private:
    QSettings &m_settings;
};

bool isUserNameText(const QString &text)
{
    // The limit counts UTF-8 bytes, not characters: 48 bytes make 64 Base64 characters, so 24
    // letters of two bytes each still fit.
    if (text.isEmpty() || !text.isValidUtf16() || text.toUtf8().size() > kCredentialTextBytes)
        return false;
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        // U+FFFD stands for bytes that were not UTF-8 in the file.
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            c == QChar::ReplacementCharacter)
            return false;
    }
    return true;
}

} // namespace

// The tag selects a constructor that reads no file. The password is not listed, so it starts out
// empty.
ProtocolSettings::ProtocolSettings(Defaults)
    : m_digestConstant(kDigestConstant), m_separator(kSeparator),
      m_counterConstant(kCounterConstant), m_counterFiller(kCounterFiller),
      m_changeCounterConstant(kChangeCounterConstant), m_defaultUserName(kDefaultUserName)
{}

// fromFile() must build its result through the other constructors; using this one there would
// recurse without end.
ProtocolSettings::ProtocolSettings() : ProtocolSettings(fromFile(defaultFilePath())) {}

ProtocolSettings::ProtocolSettings(QSettings &settings) : ProtocolSettings(Defaults{})
{
    load(settings);
}

QString ProtocolSettings::defaultFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Scoutrel/scoutrel.conf"));
}

ProtocolSettings ProtocolSettings::fromFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return ProtocolSettings(Defaults{});
    // Checked before anything reads it: a pipe would block the start, and a huge file is no
    // settings file.
    if (!info.isFile() || info.size() > kMaxFileBytes) {
        // A regular file reaches this branch only through its size, so isFile() is enough to pick
        // the wording.
        qCWarning(scoutrel::lcConfig).noquote()
            << QStringLiteral("scoutrel: %1 is %2, so it is not read; the "
                              "built-in protocol values are used")
                   .arg(path, info.isFile()
                                  ? QStringLiteral("larger than %1 bytes").arg(kMaxFileBytes)
                                  : QStringLiteral("not a regular file"));
        return ProtocolSettings(Defaults{});
    }
    QSettings settings(path, QSettings::IniFormat);
    return ProtocolSettings(settings);
}

const ProtocolSettings &ProtocolSettings::shared()
{
    // Later changes to the file are not seen through this instance until the program starts again.
    static const ProtocolSettings instance;
    return instance;
}

void ProtocolSettings::load(QSettings &settings)
{
    // The settings object belongs to the caller, so the group opened here has to be closed on the
    // way out; an early return would leave it open.
    settings.beginGroup(QStringLiteral("protocol"));
    Reader reader(settings);

    if (const auto digest = reader.read(QStringLiteral("digestConstant"),
                                        "16 printable ASCII characters", [](const QString &t) {
                                            return t.size() == 16 && std::all_of(t.begin(), t.end(),
                                                                                 isPrintableAscii);
                                        }))
        m_digestConstant = digest->toLatin1();
    if (const auto separator =
            reader.read(QStringLiteral("separator"), "one printable ASCII character",
                        [](const QString &t) { return t.size() == 1 && isPrintableAscii(t[0]); }))
        m_separator = *separator;

    m_counterConstant = reader.hexBytes(QStringLiteral("counterConstant"), kCounterConstant);
    // hexBytes() returns one byte here, decoded or fallback, so at(0) exists.
    m_counterFiller = static_cast<quint8>(
        reader.hexBytes(QStringLiteral("counterFiller"), QByteArray(1, char(kCounterFiller)))
            .at(0));
    m_changeCounterConstant =
        reader.hexBytes(QStringLiteral("changeCounterConstant"), kChangeCounterConstant);

    if (const auto user =
            reader.read(QStringLiteral("defaultUser"),
                        "text of 1 to 48 UTF-8 bytes without control characters", isUserNameText))
        m_defaultUserName = *user;
    // Any single text is accepted, even an empty one; only a value of another type, such as a
    // list, brings the warning.
    if (const auto password = reader.read(QStringLiteral("defaultPassword"), "text",
                                          [](const QString &) { return true; }))
        m_defaultPassword = *password;

    settings.endGroup();
}

} // namespace scoutrel
