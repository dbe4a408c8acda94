#include "http/ReplyParsers.h"

#include "http/ReplyText.h"

#include <QStringList>

namespace scoutrel::http {

namespace {

// The piece at `index`, or absent when the text has fewer pieces: replies may be cut short.
OptionalText pieceAt(const QStringList &pieces, qsizetype index)
{
    if (index < 0 || index >= pieces.size())
        return std::nullopt;
    return pieces.at(index);
}

// Calls `apply(key, value)` for each key line of a storage or portal information reply.
// Such replies end with an empty line, so the last two pieces are never key lines.
template <typename Apply> void forEachKeyLine(const QByteArray &body, Apply apply)
{
    for (const QString &line : linesButLast(replyText(body), 2)) {
        const KeyValue pair = splitKeyValue(line);
        if (pair.value)
            apply(pair.key, *pair.value);
    }
}

PortalReply refusal(const QString &line)
{
    return {false, line};
}

} // namespace

THddInfo parseHddInfo(const QByteArray &body)
{
    THddInfo info;
    forEachKeyLine(body, [&info](const QString &key, const QString &value) {
        if (key == u"storageid")
            info.storageid = value;
        else if (key == u"type")
            info.type = value;
        else if (key == u"devicename")
            info.deviceName = value;
        else if (key == u"modelname")
            info.modelName = value;
        else if (key == u"usedpartition")
            info.usedPartition = value;
        else if (key == u"partitions")
            info.partitions = value;
        else if (key == u"partitioninfo0" || key == u"partitioninfo1")
            info.partitionInfos.append(parsePartition(value));
    });
    info.checked = info.partitions != QStringLiteral("0");
    return info;
}

TPartition parsePartition(const QString &value)
{
    const QStringList pieces = value.split(u',', Qt::KeepEmptyParts);
    TPartition partition;
    partition.capacity = pieceAt(pieces, 0);
    partition.usedSpace = pieceAt(pieces, 1);
    partition.FreeSpace = pieceAt(pieces, 2);
    partition.Recordable = pieceAt(pieces, 3);
    partition.status = pieceAt(pieces, 4);
    partition.fileSystem = pieceAt(pieces, 5);
    return partition;
}

QString parseFormatStatus(const QByteArray &body)
{
    // No value is no progress: anything but "100" keeps the poll going.
    return splitKeyValue(firstLine(replyText(body))).value.value_or(QString());
}

QString parseRegistStatus(const QByteArray &body)
{
    // The whole text is split at "=", lines and all; the status is the first character of
    // the second piece, so "a==1" has none.
    const QStringList pieces = replyText(body).split(u'=', Qt::KeepEmptyParts);
    if (pieces.size() < 2)
        return QString();
    return pieces.at(1).left(1);
}

TCirrovaInfo parseCirrovaInfo(const QByteArray &body)
{
    TCirrovaInfo info;
    forEachKeyLine(body, [&info](const QString &key, const QString &value) {
        if (key == u"status")
            info.status = value;
        else if (key == u"access")
            info.access = value;
        else if (key == u"portal_url")
            info.portal_url = value;
        else if (key == u"portal_number")
            info.portal_number = value;
        else if (key == u"portal_dfp")
            info.dfp = value;
        else if (key == u"model")
            info.model = value;
    });
    return info;
}

PortalReply parseCirrovaSignin(const QByteArray &body)
{
    const QString line = firstLine(replyText(body));
    const QStringList pieces = line.split(u':', Qt::KeepEmptyParts);
    if (pieces.size() < 2 || pieces.at(0) != u"success")
        return refusal(line);
    return {true, pieces.at(1)};
}

PortalReply parseCirrovaAdd(const QByteArray &body, const QString &modelPrefix)
{
    const QString line = firstLine(replyText(body));
    const QStringList pieces = line.split(u':', Qt::KeepEmptyParts);
    if (pieces.size() < 2 || pieces.at(1) != modelPrefix)
        return refusal(line);
    return {true, pieces.at(0)};
}

QList<TCameraInfo> parseCameraDiscovery(const QByteArray &body)
{
    QList<TCameraInfo> cameras;
    const QString text = replyText(body);
    const QStringView all(text);
    // Lines are read as views of the text, so a long list costs one string per field only.
    const QList<QStringView> lines = all.split(u"\r\n", Qt::KeepEmptyParts);
    // Each camera line ends with CR LF, so only the last piece is not a line.
    const qsizetype count = lines.size() - 1;
    if (count <= 0)
        return cameras;
    cameras.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const QList<QStringView> fields = lines.at(i).split(u';', Qt::KeepEmptyParts);
        auto piece = [&fields](qsizetype index) -> OptionalText {
            if (index >= fields.size())
                return std::nullopt;
            return fields.at(index).toString();
        };
        TCameraInfo &camera = cameras.emplace_back();
        camera.isAdded = piece(0);
        camera.ip = piece(1);
        camera.mac = piece(2);
        camera.brandName = piece(3);
        camera.modelName = piece(4);
        camera.userName = piece(5);
        camera.passWord = piece(6);
        camera.protocol = piece(7);
        camera.protocolType = piece(8);
    }
    return cameras;
}

} // namespace scoutrel::http
