#include "support/TerminalText.h"

#include <QChar>

namespace scoutrel {

namespace {

// Calls `each(codePoint, index, utf16Length)` for every code point of `text`; an unpaired
// surrogate is a code point of its own.
template <typename Each> void forEachCodePoint(QStringView text, Each each)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            each(QChar::surrogateToUcs4(c, text.at(i + 1)), i, 2);
            i += 2;
        } else {
            each(char32_t(c.unicode()), i, 1);
            i += 1;
        }
    }
}

void appendEscape(QString &out, char16_t unit)
{
    out += QStringLiteral("\\u") + QString::number(unit, 16).rightJustified(4, u'0');
}

} // namespace

bool isTerminalUnsafe(char32_t codePoint)
{
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
        return true;
    switch (QChar::category(codePoint)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString terminalSafe(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    forEachCodePoint(text, [&](char32_t codePoint, qsizetype index, qsizetype units) {
        if (isTerminalUnsafe(codePoint))
            shown += u'?';
        else
            shown += QStringView(text).sliced(index, units);
    });
    return shown;
}

QByteArray escapeUnsafeInJson(const QByteArray &json)
{
    // QJsonDocument escapes C0 controls itself, and the line ends and indents outside the
    // strings are C0 controls that must stay; everything unsafe from DEL up sits inside a
    // string (the structure is ASCII), where an escape may stand for any character.
    const QString text = QString::fromUtf8(json);
    QString out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t codePoint, qsizetype index, qsizetype units) {
        if (codePoint < 0x7F || !isTerminalUnsafe(codePoint)) {
            out += QStringView(text).sliced(index, units);
        } else if (QChar::requiresSurrogates(codePoint)) {
            appendEscape(out, QChar::highSurrogate(codePoint));
            appendEscape(out, QChar::lowSurrogate(codePoint));
        } else {
            appendEscape(out, char16_t(codePoint));
        }
    });
    return out.toUtf8();
}

} // namespace scoutrel
