/*
 * Runs configuration commands against recorders and the cloud portal, one at a time, over a single
 * transport. A start method stores its arguments, calls beginCommand() and then a perform step,
 * which builds the URL and sends. The reply comes back to onHttpDidFinish(), which picks the
 * parser by m_httpCmd and then either sends the next request (next device, slot, disk or poll) or
 * calls finish(). m_command changes whenever a command starts, is abandoned or is given up, and
 * code that resumes after a callback or a timer compares it before going on. The order in a start
 * method matters: beginCommand() clears the server trust and sets the code that the perform steps
 * and the reply limit depend on.
 */
#include "http/HttpConfig.h"

#include "discovery/Protocol.h"
#include "http/ReplyParsers.h"
#include "http/RequestText.h"
#include "platform/Log.h"
#include "support/UtilMethod.h"

#include <QPointer>
#include <QTimer>

using namespace scoutrel::http;

namespace scoutrel::http {

qint64 replyLimitFor(int cmd)
{
    return cmd == kCmdCameraDiscovery ? kCameraListBytes : kSmallReplyBytes;
}

} // namespace scoutrel::http

namespace {

// The 2xx range only: 204 passes, 304 does not.
bool isSuccess(qint64 status)
{
    return status >= 200 && status < 300;
}

} // namespace

// Tests run from "not read" to "read but empty", so the partition count is compared only once it
// is known to be there. The count is text: "0" for number 2 gives "slot 2 holds no disk".
// performFormatHdd() does not repeat these tests and relies on startFormatHdd() having made them.
QString scoutrel::http::formatRefusal(const THddInfo &hdd, int number)
{
    if (!hdd.storageid || hdd.storageid->isEmpty())
        return QStringLiteral("disk %1 was not read (no storage id)").arg(number);
    if (!hdd.partitions)
        return QStringLiteral("disk %1 was not read (no partition count)").arg(number);
    if (*hdd.partitions == QLatin1String("0"))
        return QStringLiteral("slot %1 holds no disk").arg(number);
    return QString();
}

HttpConfig::HttpConfig(HttpConfigDelegate *delegate, scoutrel::Timing timing, CertificatePins *pins,
                       QObject *parent)
    : QObject(parent), m_theDelegate(delegate), m_timing(timing)
{
    // m_pins points at either the caller's object or the one owned here; the rest of the class
    // uses m_pins alone and need not know which. A caller's object must outlive this client.
    if (!pins) {
        m_ownPins = std::make_unique<CertificatePins>();
        pins = m_ownPins.get();
    }
    m_pins = pins;
    // HttpGetDelegate is a protected base, so this conversion is possible only from inside the
    // class.
    m_httpget = std::make_unique<HttpGet>(static_cast<HttpGetDelegate *>(this), timing);
}

HttpConfig::~HttpConfig()
{
    // Nothing of a command may reach a delegate once the client is gone.
    m_httpget->close();
}

// --- start of a command -------------------------------------------------------------------

void HttpConfig::beginCommand(int cmd)
{
    ++m_command; // pending polls and a re-entrant caller see the command has changed
    m_httpget->close();
    // Trust set for an earlier HTTPS command must not carry over to this one; steps that need it
    // call useRecorderTrust() afterwards.
    m_httpget->setServerTrust(std::nullopt);
    m_httpCmd = cmd;
    m_lastPollTrouble.clear();
}

// The limit follows the current code, so it is set again before each request rather than once per
// command: a format changes its code between erase and poll.
void HttpConfig::useReplyLimit()
{
    m_httpget->setReplyLimit(replyLimitFor(m_httpCmd));
}

// Names the recorder in error reports as address and port; empty until a recorder has been set.
QString HttpConfig::recorderPeer() const
{
    if (!m_destInfo)
        return QString();
    return QStringLiteral("%1:%2")
        .arg(UtilMethod::ipToString(m_destInfo->ip))
        .arg(UtilMethod::bytesToInt(m_destInfo->httpPort));
}

// The failure takes the transport's own error path, so it reaches onHttpDidError() like that of a
// request that was sent.
void HttpConfig::refuse(int code, const QString &why)
{
    m_httpget->failWithoutSending({kRequestErrorDomain, code, why, recorderPeer(), false});
}

// Gives the right answer while replyReceived is being emitted, because m_hddCounter moves on only
// after that signal. The reply to the erase request itself is not covered: its code is still
// kCmdFormatHdd.
bool HttpConfig::statusHandledByCommand(qint64 status) const
{
    if (m_httpCmd == kCmdFormatStatus)
        return true;
    return m_httpCmd == kCmdGetHddInfo && m_hddCounter == 1 && status == 404;
}

// Later requests of the same command (second slot, next disk, polls) read these members again, so
// they must stay unchanged until the command ends.
void HttpConfig::setRecorder(const TKelvaroReply &dest, const QString &user,
                             const QString &password)
{
    m_destInfo = dest;
    m_userName = user;
    m_password = password;
}

// The new count makes a waiting poll timer do nothing, and stops onHttpDidFinish() if this is
// called from a replyReceived listener. Results read so far stay available.
void HttpConfig::abandonCommand()
{
    ++m_command;
    m_httpget->close();
}

void HttpConfig::startGetRegStatusWithDeviceList(const QList<TKelvaroReply> &deviceList)
{
    m_deviceList = deviceList;
    m_deviceCounter = 0;
    m_deviceRegList.clear();
    beginCommand(kCmdGetRegStatus);
    // An empty device list is done at once: the delegate is then called before this method
    // returns.
    if (performGetRegistStatus())
        finish();
}

void HttpConfig::startSetRegistStatus(const TKelvaroReply &dest, const QString &user,
                                      const QString &password)
{
    setRecorder(dest, user, password);
    beginCommand(kCmdSetRegStatus);
    performSetRegistStatus();
}

void HttpConfig::startGetHddInfo(const TKelvaroReply &dest, const QString &user,
                                 const QString &password)
{
    m_hddCounter = 0;
    setRecorder(dest, user, password);
    m_hddInfos.clear();
    beginCommand(kCmdGetHddInfo);
    // With the counter at 0 the step sends the request for slot 0 and returns false; the end of
    // this command is reached from the reply handler.
    if (performGetHddInfo())
        finish();
}

void HttpConfig::startFormatHdd(const QList<THddInfo> &hdds, const TKelvaroReply &dest,
                                const QString &user, const QString &password)
{
    m_hddCounter = 0;
    setRecorder(dest, user, password);
    m_hddInfos = hdds;
    beginCommand(kCmdFormatHdd);
    // Nothing is erased on the strength of a reply nobody could read.
    QStringList unread;
    // Looks at the first two entries, the same bound performFormatHdd() works to; unchecked disks
    // are not examined.
    for (qsizetype i = 0; i < qMin<qsizetype>(2, m_hddInfos.size()); ++i) {
        if (m_hddInfos.at(i).checked) {
            if (const QString why = formatRefusal(m_hddInfos.at(i), int(i + 1)); !why.isEmpty())
                unread << why;
        }
    }
    // One unreadable disk stops the whole command, even if the other is fine. With disk 1 in order
    // and "0" partitions on disk 2, both checked, the text is "slot 2 holds no disk; nothing was
    // erased".
    if (!unread.isEmpty()) {
        refuse(kDiskNotRead,
               unread.join(QStringLiteral("; ")) + QStringLiteral("; nothing was erased"));
        return;
    }
    // With no disk checked nothing is sent and the command finishes here, still under
    // kCmdFormatHdd.
    if (performFormatHdd())
        finish();
}

void HttpConfig::startGetCirrovaInfo(const TKelvaroReply &dest, const QString &user,
                                     const QString &password)
{
    setRecorder(dest, user, password);
    // Cleared first, so that a failed read does not leave another recorder's values in
    // getCirrovaInfo().
    m_cirrovaInfo = TCirrovaInfo{};
    beginCommand(kCmdGetCirrovaInfo);
    performCirrovaInfo();
}

void HttpConfig::startSetCirrovaAccount(const TKelvaroReply &dest, const QString &user,
                                        const QString &password, const QString &account,
                                        const QString &accountPassword)
{
    setRecorder(dest, user, password);
    m_accountMail = account;
    m_accountPwd = accountPassword;
    beginCommand(kCmdSetCirrovaAccount);
    performSetCirrovaAccount();
}

void HttpConfig::startCameraDiscovery(const TKelvaroReply &dest, const QString &user,
                                      const QString &password)
{
    setRecorder(dest, user, password);
    m_cameraInfos.clear();
    beginCommand(kCmdCameraDiscovery);
    performCameraDiscovery();
}

void HttpConfig::startAddCamera(const TKelvaroReply &dest, const TCameraInfo &camera, int dev,
                                const QString &user, const QString &password)
{
    setRecorder(dest, user, password);
    m_camera = camera;
    m_devId = dev;
    beginCommand(kCmdAddCamera);
    performCameraAdd();
}

void HttpConfig::startDelCamera(const TKelvaroReply &dest, int dev, const QString &user,
                                const QString &password)
{
    setRecorder(dest, user, password);
    m_devId = dev;
    beginCommand(kCmdDelCamera);
    performCameraDel();
}

void HttpConfig::startCirrovaSignin(const TCirrovaInfo &info, const QString &wizard,
                                    const QString &lang, const QString &email,
                                    const QString &password)
{
    m_cirrovaInfo = info;
    m_cirrovaWizardVer = wizard;
    m_cirrovaLang = lang;
    m_cirrovaEmail = email;
    m_cirrovaPwd = password;
    // Until a reply says otherwise the sign-in counts as failed and has no key.
    m_cirrovaRespStatus = false;
    m_cirrovaRespKey = QString();
    beginCommand(kCmdCirrovaSignin);
    performCirrovaSignin();
}

void HttpConfig::startCirrovaAdd(const TCirrovaInfo &info, const QString &wizard,
                                 const QString &lang, const QString &devicePassword,
                                 const QString &key)
{
    m_cirrovaInfo = info;
    m_cirrovaWizardVer = wizard;
    m_cirrovaLang = lang;
    m_cirrovaDevicePwd = devicePassword;
    // The key comes from the caller and goes out as the cookie; the reply's key then overwrites it
    // in the same member.
    m_cirrovaRespKey = key;
    m_cirrovaRespStatus = false;
    beginCommand(kCmdCirrovaAdd);
    performCirrovaAdd();
}

void HttpConfig::startCirrovaNewAccount(const TCirrovaInfo &info, const QString &wizard,
                                        const QString &lang, const QString &mail,
                                        const QString &password, const QString &verify,
                                        const QString &first, const QString &last)
{
    m_cirrovaInfo = info;
    m_cirrovaWizardVer = wizard;
    m_cirrovaLang = lang;
    m_cirrovaEmail = mail;
    m_cirrovaPwd = password;
    m_cirrovaVerifyPwd = verify;
    m_cirrovaFirstName = first;
    m_cirrovaLastName = last;
    m_cirrovaRespStatus = false;
    beginCommand(kCmdCirrovaNewAccount);
    performCirrovaNewAccount();
}

// --- request steps ------------------------------------------------------------------------

void HttpConfig::getFromRecorder(const QString &url)
{
    useReplyLimit();
    m_httpget->get(url, m_userName, m_password);
}

// Must run after beginCommand(), which clears the trust, and before the request is sent. The
// recorder's MAC is the key of the pin, so m_destInfo has to be set.
void HttpConfig::useRecorderTrust()
{
    ServerTrustContext trust;
    trust.key = UtilMethod::macToString(m_destInfo->mac);
    trust.pins = m_pins;
    trust.expectedSha256 = m_expectedSha256;
    m_httpget->setServerTrust(trust);
}

// Takes no recorder credentials and sets no pin context: after beginCommand() the transport has no
// server trust of ours.
void HttpConfig::postToPortal(const QString &url, const QString &cookie, const QString &body)
{
    useReplyLimit();
    m_httpget->postCirrova(url, cookie, body);
}

// Sends the request for the device at m_deviceCounter, without user name or password, and returns
// false; returns true once the counter has passed the last device.
bool HttpConfig::performGetRegistStatus()
{
    if (m_deviceCounter >= m_deviceList.size())
        return true;
    const TKelvaroReply device = m_deviceList.at(m_deviceCounter);
    useReplyLimit();
    m_httpget->get(regStatusUrl(device), std::nullopt, std::nullopt);
    return false;
}

// Like the other guarded steps, sends nothing unless its own command is the current one.
void HttpConfig::performSetRegistStatus()
{
    if (m_httpCmd != kCmdSetRegStatus)
        return;
    getFromRecorder(setRegStatusUrl(*m_destInfo));
}

// A recorder is asked for two slots, 0 and 1, with one request each; the reply handler advances
// the counter between them.
bool HttpConfig::performGetHddInfo()
{
    if (m_hddCounter >= 2)
        return true;
    getFromRecorder(storageInfoUrl(*m_destInfo, m_hddCounter));
    return false;
}

// Sends the erase request for the next checked disk and returns false, or returns true when none
// is left. With disk 1 unchecked and disk 2 checked, the counter goes from 0 to 1 without a
// request, disk 2 is erased, and its "100" takes the counter to 2, which ends the command.
bool HttpConfig::performFormatHdd()
{
    while (m_hddCounter < 2 && m_hddCounter < m_hddInfos.size()) {
        const THddInfo &hdd = m_hddInfos.at(m_hddCounter);
        if (!hdd.checked) {
            ++m_hddCounter;
            continue;
        }
        // After a first disk the code is still kCmdFormatStatus; without this the reply to the
        // next erase would be taken for a progress value.
        m_httpCmd = kCmdFormatHdd;
        // The previous disk ended at "100", which must not pass for the progress of this one.
        m_formatStatus.clear();
        getFromRecorder(formatUrl(*m_destInfo, hdd.storageid));
        return false;
    }
    return true;
}

void HttpConfig::performFormatStatus()
{
    if (m_httpCmd != kCmdFormatStatus)
        return;
    getFromRecorder(formatPollUrl(*m_destInfo));
}

void HttpConfig::performCirrovaInfo()
{
    if (m_httpCmd != kCmdGetCirrovaInfo)
        return;
    getFromRecorder(cirrovaInfoUrl(*m_destInfo));
}

void HttpConfig::performSetCirrovaAccount()
{
    if (m_httpCmd != kCmdSetCirrovaAccount)
        return;
    useRecorderTrust();
    getFromRecorder(cirrovaAccountUrl(*m_destInfo, m_accountMail, m_accountPwd));
}

void HttpConfig::performCameraDiscovery()
{
    if (m_httpCmd != kCmdCameraDiscovery)
        return;
    useRecorderTrust();
    getFromRecorder(cameraDiscoveryUrl(*m_destInfo));
}

void HttpConfig::performCameraAdd()
{
    if (m_httpCmd != kCmdAddCamera)
        return;
    getFromRecorder(addCameraUrl(*m_destInfo, m_devId, m_camera));
}

void HttpConfig::performCameraDel()
{
    if (m_httpCmd != kCmdDelCamera)
        return;
    getFromRecorder(delCameraUrl(*m_destInfo, m_devId));
}

void HttpConfig::performCirrovaSignin()
{
    // The portal's address comes from the recorder: nothing is sent to anything but a plain
    // host[:port].
    if (const std::optional<QString> problem = portalHostProblem(m_cirrovaInfo.portal_url)) {
        // Reported through the transport like any other failure, with an empty peer because no
        // usable host is known. The dereference of portal_url below relies on this check having
        // reported a missing one.
        m_httpget->failWithoutSending(
            {kRequestErrorDomain, kInvalidPortalHost, *problem, QString(), false});
        return;
    }
    postToPortal(portalSigninUrl(*m_cirrovaInfo.portal_url), QString(),
                 signinBody(m_cirrovaWizardVer, m_cirrovaLang, m_cirrovaEmail, m_cirrovaPwd));
}

void HttpConfig::performCirrovaAdd()
{
    if (const std::optional<QString> problem = portalHostProblem(m_cirrovaInfo.portal_url)) {
        m_httpget->failWithoutSending(
            {kRequestErrorDomain, kInvalidPortalHost, *problem, QString(), false});
        return;
    }
    postToPortal(portalAddUrl(*m_cirrovaInfo.portal_url), addCookie(m_cirrovaRespKey),
                 addBody(m_cirrovaWizardVer, m_cirrovaLang, m_cirrovaInfo.portal_number,
                         m_cirrovaDevicePwd, m_cirrovaInfo.dfp));
}

void HttpConfig::performCirrovaNewAccount()
{
    if (const std::optional<QString> problem = portalHostProblem(m_cirrovaInfo.portal_url)) {
        m_httpget->failWithoutSending(
            {kRequestErrorDomain, kInvalidPortalHost, *problem, QString(), false});
        return;
    }
    postToPortal(portalSignupUrl(*m_cirrovaInfo.portal_url), QString(),
                 signupBody(m_cirrovaWizardVer, m_cirrovaLang, m_cirrovaEmail, m_cirrovaPwd,
                            m_cirrovaVerifyPwd, m_cirrovaFirstName, m_cirrovaLastName));
}

// Patience is measured from the last change of the progress value, not by counting failures. With
// formatStallMs at 60000, trouble after 59000 ms leads to another poll, and after 60000 ms to the
// error, which then says 60 s.
void HttpConfig::pollTrouble(const QString &what)
{
    m_lastPollTrouble = what;
    if (m_progressChanged.elapsed() < m_timing.formatStallMs) {
        schedulePoll();
        return;
    }
    const QString last = m_formatStatus.isEmpty()
                             ? QStringLiteral("no progress value yet")
                             : QStringLiteral("still \"%1\"").arg(m_formatStatus.left(40));
    const HttpError error{
        kRequestErrorDomain, kFormatStalled,
        QStringLiteral("the recorder accepted the erase of disk %1, but its progress has not "
                       "changed for %2 s (%3; last poll: %4); it may still be formatting")
            .arg(m_hddCounter + 1)
            .arg(m_timing.formatStallMs / 1000)
            .arg(last, what),
        recorderPeer(), true};
    // The command is closed off before the delegate hears of it, so a delegate that starts a new
    // command from the callback does not have that one closed here.
    ++m_command;
    m_httpget->close();
    if (m_theDelegate)
        m_theDelegate->onHttpDidError(error);
}

void HttpConfig::schedulePoll()
{
    // Neither a later command nor the end of the client may meet this poll: the timer dies
    // with the client, and the command count tells an outdated poll apart.
    const quint64 command = m_command;
    // A single shot, set again only once the previous poll was answered or failed, so two polls
    // are not under way together.
    QTimer::singleShot(m_timing.formatPollMs, Qt::PreciseTimer, this, [this, command] {
        if (command == m_command)
            performFormatStatus();
    });
}

// --- parsers -------------------------------------------------------------------------------

void HttpConfig::parserRegistStatus(const QByteArray &datas)
{
    // Entries are added in the order of the device list, since each request waits for the reply
    // before it.
    m_deviceRegList.append(parseRegistStatus(datas));
}

void HttpConfig::parserHddinfo(const QByteArray &datas)
{
    // The parser only flags an excess; the message left in m_overLimit makes onHttpDidFinish() end
    // the command.
    bool over = false;
    m_hddInfos.append(parseHddInfo(datas, &over));
    if (over)
        m_overLimit = QStringLiteral("the storage reply lists more than %1 partitions for one "
                                     "slot")
                          .arg(kMaxPartitionsPerSlot);
}

void HttpConfig::parserFormatStatus(const QByteArray &datas)
{
    m_formatStatus = parseFormatStatus(datas);
}

void HttpConfig::parserCirrovaInfo(const QByteArray &datas)
{
    m_cirrovaInfo = parseCirrovaInfo(datas);
}

void HttpConfig::parserCameraDiscovery(const QByteArray &datas)
{
    bool over = false;
    m_cameraInfos = parseCameraDiscovery(datas, &over);
    if (over)
        m_overLimit = QStringLiteral("the camera list holds more than %1 cameras, more than a "
                                     "recorder reports")
                          .arg(kMaxCameras);
}

void HttpConfig::parserCirrovaSignin(const QByteArray &datas)
{
    const PortalReply reply = parseCirrovaSignin(datas);
    m_cirrovaRespStatus = reply.status;
    m_cirrovaRespKey = reply.key;
}

void HttpConfig::parserCirrovaAdd(const QByteArray &datas)
{
    const PortalReply reply = parseCirrovaAdd(datas, QString::fromLatin1(scoutrel::kModelFilter));
    m_cirrovaRespStatus = reply.status;
    m_cirrovaRespKey = reply.key;
}

void HttpConfig::parserCirrovaNewAccount(const QByteArray &datas)
{
    // The reply to a sign-up is read just as that to a sign-in and fills the same status and key.
    parserCirrovaSignin(datas);
}

// --- transport events ----------------------------------------------------------------------

void HttpConfig::finish()
{
    // Callers return right after this and touch no member, since the delegate may start the next
    // command from here. After an erase the code passed is kCmdFormatStatus, the one the last poll
    // left behind.
    if (m_theDelegate)
        m_theDelegate->onHttpConfigDidFinish(this, m_httpCmd);
}

void HttpConfig::onHttpDidFinish(HttpGet *transport, const QByteArray &datas)
{
    (void)transport;
    m_httpget->close();
    const QByteArray body = datas; // the transport's buffer empties when the next request starts
    // Taken before anything outside is called; a different count afterwards means that this reply
    // belongs to a command that is over.
    const quint64 command = m_command;
    QPointer<HttpConfig> self(this);
    qCDebug(scoutrel::lcHttp).noquote() << "< HTTP" << m_httpget->statusCode() << "," << body.size()
                                        << "bytes (command" << m_httpCmd << ")";
    emit replyReceived(m_httpCmd, m_httpget->statusCode(), body.size());
    // The pointer is tested first: if the client was deleted, m_command can no longer be read.
    if (!self || command != m_command)
        return; // a listener started another command, or ended the client

    const qint64 status = m_httpget->statusCode();
    // A message left by an earlier command would otherwise end this one.
    m_overLimit.clear();
    switch (m_httpCmd) {
    case kCmdGetRegStatus:
        parserRegistStatus(body);
        ++m_deviceCounter;
        if (performGetRegistStatus())
            finish();
        return;
    case kCmdGetHddInfo:
        // Only the second slot may be missing: a 404 for slot 0 goes on to the parser.
        if (m_hddCounter == 1 && status == 404) {
            finish(); // a recorder with one storage slot: slot 0 is all there is
            return;
        }
        parserHddinfo(body);
        if (!m_overLimit.isEmpty()) {
            failTooMany();
            return;
        }
        ++m_hddCounter;
        if (performGetHddInfo())
            finish();
        return;
    case kCmdFormatHdd:
        // The erase reply's body is not read. From here replies are progress values, and the stall
        // clock starts now, so a recorder that never gives a value is given up too.
        m_httpCmd = kCmdFormatStatus;
        m_progressChanged.start();
        schedulePoll();
        return;
    case kCmdFormatStatus: {
        if (!isSuccess(status)) {
            pollTrouble(QStringLiteral("HTTP %1").arg(status));
            return;
        }
        const QString before = m_formatStatus;
        parserFormatStatus(body);
        // Only a new value restarts the clock: of "10", "10", "20" the second does not, the third
        // does.
        if (m_formatStatus != before)
            m_progressChanged.start();
        // Reported for every readable poll, changed or not, with the disk counted from 1.
        if (m_theDelegate)
            m_theDelegate->onHttpUpdateFormatStatus(this, m_httpCmd, m_hddCounter + 1,
                                                    m_formatStatus);
        if (!self || command != m_command)
            return; // the delegate moved on
        // Completion is an exact text match. The counter then moves to the next disk, and
        // performFormatHdd() either sends its erase or says that all are done.
        if (m_formatStatus == QLatin1String("100")) {
            ++m_hddCounter;
            if (performFormatHdd())
                finish();
        } else if (m_progressChanged.elapsed() >= m_timing.formatStallMs) {
            // The time is already up, so this call ends the command rather than polling again.
            pollTrouble(QStringLiteral("the value did not change"));
        } else {
            schedulePoll();
        }
        return;
    }
    case kCmdGetCirrovaInfo:
        parserCirrovaInfo(body);
        break;
    case kCmdCameraDiscovery:
        parserCameraDiscovery(body);
        if (!m_overLimit.isEmpty()) {
            // An oversized list is dropped whole, so getCameraInfoList() does not hand out part of
            // it.
            m_cameraInfos.clear();
            failTooMany();
            return;
        }
        break;
    case kCmdCirrovaSignin:
        parserCirrovaSignin(body);
        break;
    case kCmdCirrovaAdd:
        parserCirrovaAdd(body);
        break;
    case kCmdCirrovaNewAccount:
        parserCirrovaNewAccount(body);
        break;
    default: // 1, 6, 8, 9: the reply is the answer; its body is not read
        break;
    }
    finish();
}

void HttpConfig::failTooMany()
{
    // The text is copied into the error before the delegate runs, as a command started from there
    // may change m_overLimit. The transport was already closed when the reply arrived.
    const HttpError error{kRequestErrorDomain, kTooManyRecords, m_overLimit, recorderPeer(), true};
    ++m_command;
    if (m_theDelegate)
        m_theDelegate->onHttpDidError(error);
}

// Only a failed poll is forgiven. While the erase request itself is out the code is kCmdFormatHdd,
// so its failure goes to the delegate and ends the command.
void HttpConfig::onHttpDidError(const HttpError &error)
{
    if (m_httpCmd == kCmdFormatStatus) {
        // The erase was accepted and the disk may be formatting: one failed poll does not end
        // the following of it.
        pollTrouble(error.description);
        return;
    }
    if (m_theDelegate)
        m_theDelegate->onHttpDidError(error);
}
