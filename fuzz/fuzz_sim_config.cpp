// The simulator's recorders come from a JSON file: whatever it holds, a file is refused with a
// reason or gives recorders whose every wire field has its width, whose MACs differ, whose
// addresses are the ones written, and whose HTTP texts fit on one reply line.
#include "FuzzPromises.h"
#include "SimBytes.h"
#include "SimConfigFile.h"
#include "SimRequests.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace scoutrel::sim;
using scoutrel::fuzz::check;

namespace {

bool oneLine(const QString &text)
{
    return !text.contains(u'\r') && !text.contains(u'\n');
}

// An absent text passes, since it has nothing that could break a line.
bool oneLine(const std::optional<QString> &text)
{
    return !text || oneLine(*text);
}

// A written address is four decimal octets of ASCII digits; a MAC six pairs of hex digits.
void checkWrittenQuad(const QJsonValue &written, const QByteArray &taken)
{
    // A missing key reads as an undefined value and is skipped here, so for such an address only
    // the width check in checkRecorder applies.
    if (!written.isString())
        return;
    const QStringList parts = written.toString().split(u'.');
    // split() keeps empty parts, so "10..0.1" also gives four; the loop refuses its empty octet.
    // The count has to hold before parts[i] is indexed.
    check(parts.size() == 4);
    for (int i = 0; i < 4; ++i) {
        check(!parts[i].isEmpty() && parts[i].size() <= 3);
        for (const QChar c : parts[i])
            check(c >= u'0' && c <= u'9');
        // Octets are compared as numbers, so "010" matches a byte of 10, while "256" can match no
        // byte. The cast matters where char is signed: 192 would otherwise read as -64.
        check(parts[i].toUInt() == quint8(taken[i]));
    }
}

void checkWrittenMac(const QJsonValue &written, const QByteArray &taken)
{
    // Unlike the addresses, the MAC is required: a recorder taken without a written one fails.
    // Upper-case hex digits are accepted.
    check(written.isString());
    check(written.toString().toLower() == macText(taken));
}

void checkRecorder(const Recorder &r, const QJsonObject &written)
{
    check(r.mac.size() == 6);
    // The widths come first because checkWrittenQuad below indexes four bytes of ip, netmask and
    // gateway.
    for (const QByteArray *quad : {&r.ip, &r.netmask, &r.gateway, &r.extraAddr1, &r.extraAddr2})
        check(quad->size() == 4);
    check(r.infoText1.size() == 64 && r.infoText2.size() == 64 && r.infoText3.size() == 32 &&
          r.infoText4.size() == 16);
    check(r.infoBytes1.size() == 2 && r.infoBytes2.size() == 4 && r.infoBytes3.size() == 2);
    for (const QByteArray &address : r.dhcpPool)
        check(address.size() == 4);
    check(deviceInfo(r).size() == kDeviceInfoSize);
    // The V1 form is asked of every recorder, whatever its version, so an empty reply is a
    // failure.
    const auto reply = searchReply(r, Form::V1, 0, 0);
    check(reply && reply->size() == kHeaderV1 + kDeviceInfoSize);

    checkWrittenMac(written.value(QLatin1String("mac")), r.mac);
    checkWrittenQuad(written.value(QLatin1String("ip")), r.ip);
    checkWrittenQuad(written.value(QLatin1String("netmask")), r.netmask);
    checkWrittenQuad(written.value(QLatin1String("gateway")), r.gateway);

    const HttpState &http = r.http;
    for (const StorageSlot &slot : http.storage) {
        check(oneLine(slot.storageid) && oneLine(slot.type) && oneLine(slot.devicename) &&
              oneLine(slot.modelname) && oneLine(slot.usedpartition) && oneLine(slot.partitions));
        for (const Partition &p : slot.partitionInfos)
            check(oneLine(p.capacity) && oneLine(p.usedSpace) && oneLine(p.freeSpace) &&
                  oneLine(p.recordable) && oneLine(p.status) && oneLine(p.fileSystem));
    }
    const PortalInfo &info = http.portalInfo;
    check(oneLine(info.status) && oneLine(info.access) && oneLine(info.portalUrl) &&
          oneLine(info.portalNumber) && oneLine(info.portalDfp) && oneLine(info.model));
    check(oneLine(http.regStatus));
    for (const Camera &c : http.cameras)
        check(oneLine(c.isAdded) && oneLine(c.ip) && oneLine(c.mac) && oneLine(c.brand) &&
              oneLine(c.model) && oneLine(c.user) && oneLine(c.password) && oneLine(c.protocol) &&
              oneLine(c.protocolType));
    check(http.formatStep >= 1 && http.formatStep <= 100);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json = scoutrel::fuzz::bodyOf(data, size);
    QString why;
    const std::optional<SimConfig> config =
        parseSimConfig(json, QStringLiteral("/nonexistent"), &why);
    if (!config) {
        check(!why.isEmpty());
        return 0;
    }
    // The JSON is read a second time, independently of parseSimConfig, to have the written values
    // to compare with. A missing or non-array "recorders" reads as an empty list.
    const QJsonArray written =
        QJsonDocument::fromJson(json).object().value(QLatin1String("recorders")).toArray();
    // Recorders are paired with their JSON entries by index below, so none may be dropped or
    // added.
    check(written.size() == config->recorders.size());
    QSet<QByteArray> macs;
    for (qsizetype i = 0; i < config->recorders.size(); ++i) {
        const Recorder &r = config->recorders[i];
        checkRecorder(r, written[i].toObject());
        // The MACs are compared as bytes, so two spellings that differ only in letter case count
        // as duplicates.
        check(!macs.contains(r.mac));
        macs.insert(r.mac);
    }
    if (config->portal) {
        // The address is an IPv4 quad with an optional ":port". The first part is passed on as a
        // JSON string, so checkWrittenQuad never skips it.
        const QStringList written = config->portal->address.split(u':');
        checkWrittenQuad(written.first(), config->portal->ip);
        if (written.size() > 1) {
            check(written.size() == 2 && !written[1].isEmpty());
            for (const QChar c : written[1])
                check(c >= u'0' && c <= u'9');
            // toUInt() gives 0 for a number too large for it, and the check below demands at least
            // 1, so an overflowing port cannot pass.
            check(written[1].toUInt() == config->portal->port);
        }
        // This holds without a written port too, when the config supplies the number itself.
        check(config->portal->port >= 1);
    }
    return 0;
}
