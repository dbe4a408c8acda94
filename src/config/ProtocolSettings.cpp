#include "config/ProtocolSettings.h"

#include <QSettings>

namespace scoutrel {

namespace {

// The values every recorder holds; see the protocol notes of the project.
const QByteArray kDigestConstant = QByteArrayLiteral("N7vR-C0nf1g-v15!");
const QString kSeparator = QStringLiteral(":");
const QByteArray kCounterConstant = QByteArray::fromHex("5AA5");
constexpr quint8 kCounterFiller = 0x3C;
const QByteArray kChangeCounterConstant = QByteArray::fromHex("13579BDF2468ACE0");
const QString kDefaultUserName = QStringLiteral("admin");

bool isHexText(const QString &text)
{
    if (text.isEmpty() || text.size() % 2 != 0)
        return false;
    for (QChar c : text) {
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return false;
    }
    return true;
}

// Hex text of exactly `size` bytes, or the default.
QByteArray hexBytes(QSettings &settings, const QString &key, const QByteArray &fallback)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return fallback;
    const QString text = value.toString().remove(QLatin1Char(' '));
    if (!isHexText(text) || text.size() != fallback.size() * 2)
        return fallback;
    return QByteArray::fromHex(text.toLatin1());
}

} // namespace

ProtocolSettings::ProtocolSettings()
{
    QSettings settings(QStringLiteral("Scoutrel"), QStringLiteral("scoutrel"));
    load(settings);
}

ProtocolSettings::ProtocolSettings(QSettings &settings)
{
    load(settings);
}

const ProtocolSettings &ProtocolSettings::shared()
{
    static const ProtocolSettings instance;
    return instance;
}

void ProtocolSettings::load(QSettings &settings)
{
    settings.beginGroup(QStringLiteral("protocol"));

    m_digestConstant = kDigestConstant;
    const QString digest = settings.value(QStringLiteral("digestConstant")).toString();
    if (digest.size() == 16 && digest.toLatin1().size() == 16) {
        bool ascii = true;
        for (QChar c : digest)
            ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7F;
        if (ascii)
            m_digestConstant = digest.toLatin1();
    }

    m_separator = kSeparator;
    const QString separator = settings.value(QStringLiteral("separator")).toString();
    if (separator.size() == 1)
        m_separator = separator;

    m_counterConstant = hexBytes(settings, QStringLiteral("counterConstant"), kCounterConstant);
    m_counterFiller = static_cast<quint8>(
        hexBytes(settings, QStringLiteral("counterFiller"), QByteArray(1, char(kCounterFiller)))
            .at(0));
    m_changeCounterConstant =
        hexBytes(settings, QStringLiteral("changeCounterConstant"), kChangeCounterConstant);

    m_defaultUserName = settings.value(QStringLiteral("defaultUser"), kDefaultUserName).toString();
    m_defaultPassword = settings.value(QStringLiteral("defaultPassword"), QString()).toString();

    settings.endGroup();
}

} // namespace scoutrel
