// The protocol settings file is text anyone with the account can edit: whatever it holds,
// every value has the form the requests need (or its built-in default), so no file can make
// a malformed request.
#include "FuzzPromises.h"
#include "config/ProtocolSettings.h"
#include "config/RequestV15.h"
#include "discovery/Protocol.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstring>

using scoutrel::fuzz::check;

namespace {

bool printableAscii(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

TKelvaroReply recorder()
{
    TKelvaroReply record;
    std::memset(&record, 0, sizeof record);
    record.head[18] = scoutrel::kVersionByteV15;
    const quint8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::memcpy(record.mac, mac, sizeof mac);
    return record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scoutrel.conf"));
    {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const scoutrel::ProtocolSettings settings = scoutrel::ProtocolSettings::fromFile(path);

    check(settings.digestConstant().size() == 16 && printableAscii(settings.digestConstant()));
    check(settings.separator().size() == 1 && settings.separator()[0].unicode() >= 0x20 &&
          settings.separator()[0].unicode() < 0x7F);
    check(settings.counterConstant().size() == 2);
    check(settings.changeCounterConstant().size() == 8);
    check(!settings.defaultUserName().isEmpty());
    check(settings.defaultUserName().toUtf8().size() <= 48);

    // The requests made with them have their fixed layout.
    const TKelvaroReply record = recorder();
    const scoutrel::TimeValue tv{1700000000, 123456};
    check(scoutrel::checkCounterBlock(record.mac, settings).size() == 16);
    check(scoutrel::changeCounterBlock(tv, settings).size() == 16);
    const auto request = scoutrel::verifyUserRequestV15(record, 0, settings.defaultUserName(),
                                                        settings.defaultPassword(), tv, settings);
    check(request && request->size() == scoutrel::kHeaderSizeV15 + 128);
    return 0;
}
