/*
 * Lays out a recorder's state as the body of its search reply, appending the fields in wire order
 * without gaps, so each field's place rests on the widths before it.
 */
#include "SimRecorder.h"

#include "SimBytes.h"
#include "SimFrame.h"

namespace scoutrel::sim {

QByteArray deviceInfo(const Recorder &r)
{
    QByteArray body;
    body.reserve(kDeviceInfoSize);
    body += fixedField(r.infoText1, 64);      // record 30
    body += fixedField(r.infoText2, 64);      // 94
    body += fixedField(r.model.toUtf8(), 32); // 158
    body += fixedField(r.infoText3, 32);      // 190
    body += fixedField(r.infoBytes1, 2);      // 222
    body += fixedField(r.infoBytes2, 4);      // 224
    body += fixedField(r.mac, 6);             // 228
    body += fixedField(r.name.toUtf8(), 64);  // 234
    body += fixedField(r.ip, 4);              // 298
    QByteArray port(2, '\0');
    // Low byte first: port 80 becomes the bytes 80 and 0, at body offset 302 - 30 = 272.
    writeLe16(port, 0, r.httpPort);
    body += port;                        // 302
    body += char(r.infoByte1);           // 304
    body += char(r.infoByte2);           // 305
    body += fixedField(r.netmask, 4);    // 306
    body += fixedField(r.gateway, 4);    // 310
    body += fixedField(r.extraAddr1, 4); // 314
    body += fixedField(r.extraAddr2, 4); // 318
    body += char(r.dhcp);                // 322
    body += fixedField(r.infoText4, 16); // 323
    body += fixedField(r.infoBytes3, 2); // 339
    body += char(r.infoByte3);           // 341
    // A changed width would shift every later field; this catches it in debug builds, as Q_ASSERT
    // is normally compiled out of release builds.
    Q_ASSERT(body.size() == kDeviceInfoSize);
    return body;
}

} // namespace scoutrel::sim
