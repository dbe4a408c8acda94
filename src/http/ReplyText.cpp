#include "http/ReplyText.h"

namespace scoutrel::http {

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

} // namespace

QString replyText(const QByteArray &body)
{
    // A body that is not plain ASCII is no reply of the recorder or the portal: reading it as
    // empty keeps every parser on its "nothing found" path.
    for (const char byte : body) {
        if (static_cast<unsigned char>(byte) > 0x7F)
            return QString();
    }
    return QString::fromLatin1(body);
}

QStringList replyLines(const QString &text)
{
    return text.split(kLineEnd, Qt::KeepEmptyParts);
}

QStringList linesButLast(const QString &text, int dropped)
{
    QStringList lines = replyLines(text);
    const qsizetype keep = lines.size() - qMax(dropped, 0);
    if (keep <= 0)
        return {};
    lines.resize(keep);
    return lines;
}

QString firstLine(const QString &text)
{
    const qsizetype end = text.indexOf(kLineEnd);
    return end < 0 ? text : text.left(end);
}

KeyValue splitKeyValue(const QString &line)
{
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return {line, std::nullopt};
    const qsizetype valueStart = equals + 1;
    const qsizetype nextEquals = line.indexOf(u'=', valueStart);
    const qsizetype valueLength = nextEquals < 0 ? -1 : nextEquals - valueStart;
    return {line.left(equals), line.mid(valueStart, valueLength)};
}

} // namespace scoutrel::http
