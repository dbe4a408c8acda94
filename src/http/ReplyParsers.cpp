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

THddInfo parseHddInfo(const QByteArray &body, bool *overLimit)
{
    THddInfo info;
    bool over = false;
    forEachKeyLine(body, [&info, &over](const QString &key, const QString &value) {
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
        else if (key == u"partitioninfo0" || key == u"partitioninfo1") {
            if (info.partitionInfos.size() < kMaxPartitionsPerSlot)
                info.partitionInfos.append(parsePartition(value));
            else
                over = true;
        }
    });
    info.checked = info.partitions != QStringLiteral("0");
    if (overLimit)
        *overLimit = over;
    return info;
}

bool anythingRead(const THddInfo &hdd)
{
    return hdd.storageid || hdd.type || hdd.deviceName || hdd.modelName || hdd.usedPartition ||
           hdd.partitions || !hdd.partitionInfos.isEmpty();
}

bool anythingRead(const TCirrovaInfo &info)
{
    return info.status || info.access || info.portal_url || info.portal_number || info.dfp ||
           info.model;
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

QList<TCameraInfo> parseCameraDiscovery(const QByteArray &body, bool *overLimit)
{
    QList<TCameraInfo> cameras;
    if (overLimit)
        *overLimit = false;
    const QString text = replyText(body);
    const QStringView all(text);
    // Each camera line ends with CR LF, so the piece after the last CR LF is not a line. The
    // lines are found one at a time, so a reply of empty lines costs no more than its bound.
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = all.indexOf(u"\r\n", start);
        if (end < 0)
            break;
        if (cameras.size() == kMaxCameras) {
            if (overLimit)
                *overLimit = true;
            break;
        }
        // The first nine pieces only: the rest of a line is never split.
        const QStringView line = all.sliced(start, end - start);
        OptionalText fields[9];
        qsizetype at = 0;
        for (int index = 0; index < 9 && at >= 0; ++index) {
            const qsizetype semicolon = line.indexOf(u';', at);
            fields[index] =
                (semicolon < 0 ? line.sliced(at) : line.sliced(at, semicolon - at)).toString();
            at = semicolon < 0 ? -1 : semicolon + 1;
        }
        auto piece = [&fields](int index) { return fields[index]; };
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
        start = end + 2;
    }
    return cameras;
}

} // namespace scoutrel::http
