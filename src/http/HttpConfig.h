#pragma once

#include "discovery/TKelvaroReply.h"
#include "http/CertificatePins.h"
#include "http/HttpGet.h"
#include "http/Records.h"
#include "platform/Timing.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class HttpConfig;

// Receiver of the events of HTTP commands. The default bodies drop the event.
class HttpConfigDelegate {
public:
    virtual ~HttpConfigDelegate() = default;
    // Once at the end of every command that did not fail; `cmd` is the code current then.
    // A reply ends a command whatever its status: a front reads lastStatusCode() before it
    // reports success.
    virtual void onHttpConfigDidFinish(HttpConfig *config, int cmd)
    {
        (void)config;
        (void)cmd;
    }
    // After each format progress reply; `hdd` counts the disks from 1.
    virtual void onHttpUpdateFormatStatus(HttpConfig *config, int cmd, int hdd,
                                          const QString &format)
    {
        (void)config;
        (void)cmd;
        (void)hdd;
        (void)format;
    }
    // The current command's request failed; the command is over.
    virtual void onHttpDidError(const HttpError &error) { (void)error; }
};

// The command codes, in httpCmd().
enum HttpCommand : int {
    kCmdGetRegStatus = 0,
    kCmdSetRegStatus = 1,
    kCmdGetHddInfo = 2,
    kCmdFormatHdd = 3,
    kCmdFormatStatus = 4,
    kCmdGetCirrovaInfo = 5,
    kCmdSetCirrovaAccount = 6,
    kCmdCameraDiscovery = 7,
    kCmdAddCamera = 8,
    kCmdDelCamera = 9,
    kCmdCirrovaSignin = 10,
    kCmdCirrovaAdd = 11,
    kCmdCirrovaNewAccount = 12,
};

namespace scoutrel::http {

// The most body bytes a command's reply may have: a few lines of text for all but the camera
// list (room for a refusal page), and for that 4,096 cameras of up to 256 bytes each (a
// camera line is about 100).
inline constexpr qint64 kSmallReplyBytes = 16 * 1024;
inline constexpr qint64 kCameraListBytes = 1024 * 1024;
qint64 replyLimitFor(int cmd);

// Why the disk at `number` (from 1) must not be formatted, or the empty text when it may: its
// storage id and its partition count were read, and it holds a disk.
QString formatRefusal(const THddInfo &hdd, int number);

} // namespace scoutrel::http

// The client of the recorders' HTTP configuration interface and of the cloud portal. One
// command at a time: a start operation stores its values, closes whatever request is in
// flight (the abandoned command reports nothing more) and sends the first request; the
// command ends with exactly one of onHttpConfigDidFinish and onHttpDidError, or silently when
// another command starts. The recorder record is copied for the command.
//
// What the client guards beyond that: each reply is read up to replyLimitFor() its command, and
// a reply that lists more partitions or cameras than a recorder holds ends the command with
// kTooManyRecords; a format starts only when every disk to format was read (its storage id and
// its partition count, and it holds a disk), else kDiskNotRead and nothing is sent; the format
// poll rides out failed polls and replies outside 2xx, and gives up with kFormatStalled once
// the progress has not changed for Timing::formatStallMs; a 404 for the second storage slot
// means the recorder has one, and the read ends with that slot alone.
class HttpConfig : public QObject, protected HttpGetDelegate {
    Q_OBJECT
public:
    // `pins` is the trust file for the HTTPS commands (not owned); none means the user's own
    // (CertificatePins::defaultFilePath()), owned by the client.
    explicit HttpConfig(HttpConfigDelegate *delegate, scoutrel::Timing timing = {},
                        scoutrel::http::CertificatePins *pins = nullptr, QObject *parent = nullptr);
    ~HttpConfig() override;

    void startGetRegStatusWithDeviceList(const QList<TKelvaroReply> &deviceList);
    void startSetRegistStatus(const TKelvaroReply &dest, const QString &user,
                              const QString &password);
    void startGetHddInfo(const TKelvaroReply &dest, const QString &user, const QString &password);
    void startFormatHdd(const QList<THddInfo> &hdds, const TKelvaroReply &dest, const QString &user,
                        const QString &password);
    void startGetCirrovaInfo(const TKelvaroReply &dest, const QString &user,
                             const QString &password);
    void startSetCirrovaAccount(const TKelvaroReply &dest, const QString &user,
                                const QString &password, const QString &account,
                                const QString &accountPassword);
    void startCameraDiscovery(const TKelvaroReply &dest, const QString &user,
                              const QString &password);
    void startAddCamera(const TKelvaroReply &dest, const TCameraInfo &camera, int dev,
                        const QString &user, const QString &password);
    void startDelCamera(const TKelvaroReply &dest, int dev, const QString &user,
                        const QString &password);
    void startCirrovaSignin(const TCirrovaInfo &info, const QString &wizard, const QString &lang,
                            const QString &email, const QString &password);
    void startCirrovaAdd(const TCirrovaInfo &info, const QString &wizard, const QString &lang,
                         const QString &devicePassword, const QString &key);
    void startCirrovaNewAccount(const TCirrovaInfo &info, const QString &wizard,
                                const QString &lang, const QString &mail, const QString &password,
                                const QString &verify, const QString &first, const QString &last);

    QStringList getRegStatusList() const { return m_deviceRegList; }
    QList<THddInfo> getHddInfoList() const { return m_hddInfos; }
    TCirrovaInfo getCirrovaInfo() const { return m_cirrovaInfo; }
    QList<TCameraInfo> getCameraInfoList() const { return m_cameraInfos; }
    QString getCirrovaRespKey() const { return m_cirrovaRespKey; }
    bool getCirrovaRespStatus() const { return m_cirrovaRespStatus; }

    // Beyond the command protocol, for fronts and tests.
    int httpCmd() const { return m_httpCmd; }
    int deviceCounter() const { return m_deviceCounter; }
    int hddCounter() const { return m_hddCounter; }
    QString formatStatus() const { return m_formatStatus; }
    // The HTTP status of the last reply (0 before any): 401 means the credentials were
    // refused, 404 that the recorder lacks the command, even though the command "finished".
    qint64 lastStatusCode() const { return m_httpget->statusCode(); }
    // Whether a reply status is the command's own to deal with, so that a front must not take
    // it for the command's failure: a 404 for the second storage slot (a recorder with one
    // slot), and any status during the format poll (a passing error while the disk formats).
    bool statusHandledByCommand(qint64 status) const;
    // Ends the current command at once with no further event (a pending poll included).
    void abandonCommand();
    // The fingerprint the HTTPS commands must meet, until changed; none: the pin, or first use.
    void setExpectedFingerprint(std::optional<QByteArray> sha256) { m_expectedSha256 = sha256; }
    scoutrel::http::CertificatePins &pins() { return *m_pins; }
    HttpGet *httpget() const { return m_httpget.get(); }
    HttpConfigDelegate *theDelegate() const { return m_theDelegate; }

signals:
    // Each reply, before the command acts on it: its command code, HTTP status and size.
    void replyReceived(int cmd, qint64 statusCode, qint64 bodyBytes);

protected:
    void onHttpDidFinish(HttpGet *transport, const QByteArray &datas) override;
    void onHttpDidError(const HttpError &error) override;

private:
    // The start of every command: close the transport, outdate pending polls, set httpCmd.
    void beginCommand(int cmd);
    void setRecorder(const TKelvaroReply &dest, const QString &user, const QString &password);
    void finish(); // onHttpConfigDidFinish with the current httpCmd
    void getFromRecorder(const QString &url);
    void postToPortal(const QString &url, const QString &cookie, const QString &body);
    void useRecorderTrust();

    // Request steps; the iterating ones answer whether the command is done.
    [[nodiscard]] bool performGetRegistStatus();
    void performSetRegistStatus();
    [[nodiscard]] bool performGetHddInfo();
    [[nodiscard]] bool performFormatHdd();
    void performFormatStatus();
    void performCirrovaInfo();
    void performSetCirrovaAccount();
    void performCameraDiscovery();
    void performCameraAdd();
    void performCameraDel();
    void performCirrovaSignin();
    void performCirrovaAdd();
    void performCirrovaNewAccount();

    void parserRegistStatus(const QByteArray &datas);
    void parserHddinfo(const QByteArray &datas);
    void parserFormatStatus(const QByteArray &datas);
    void parserCirrovaInfo(const QByteArray &datas);
    void parserCameraDiscovery(const QByteArray &datas);
    void parserCirrovaSignin(const QByteArray &datas);
    void parserCirrovaAdd(const QByteArray &datas);
    void parserCirrovaNewAccount(const QByteArray &datas);

    void schedulePoll();
    // The format poll's answer to a reply it could not use, or a failed poll request: poll
    // again, or give up once the progress has not moved for Timing::formatStallMs.
    void pollTrouble(const QString &what);
    // Fails the current command on the event loop without sending anything.
    void refuse(int code, const QString &why);
    // Ends the command with kTooManyRecords for what m_overLimit says.
    void failTooMany();
    void useReplyLimit();
    QString recorderPeer() const;

    HttpConfigDelegate *m_theDelegate = nullptr;
    scoutrel::Timing m_timing;
    std::unique_ptr<scoutrel::http::CertificatePins> m_ownPins;
    scoutrel::http::CertificatePins *m_pins = nullptr;
    std::unique_ptr<HttpGet> m_httpget;
    int m_httpCmd = 0;
    quint64 m_command = 0; // counts starts, so stale polls and re-entrant starts are seen

    std::optional<TKelvaroReply> m_destInfo;
    QString m_userName;
    QString m_password;
    QList<TKelvaroReply> m_deviceList;
    int m_deviceCounter = 0;
    QStringList m_deviceRegList;
    int m_hddCounter = 0;
    QList<THddInfo> m_hddInfos;
    QString m_formatStatus;
    TCirrovaInfo m_cirrovaInfo;
    QString m_accountMail;
    QString m_accountPwd;
    QString m_cirrovaWizardVer;
    QString m_cirrovaLang;
    QString m_cirrovaEmail;
    QString m_cirrovaPwd;
    QString m_cirrovaVerifyPwd;
    QString m_cirrovaFirstName;
    QString m_cirrovaLastName;
    QString m_cirrovaDevicePwd;
    bool m_cirrovaRespStatus = false;
    QString m_cirrovaRespKey;
    QList<TCameraInfo> m_cameraInfos;
    int m_devId = 0;
    TCameraInfo m_camera;
    std::optional<QByteArray> m_expectedSha256;
    QElapsedTimer m_progressChanged; // since the format's progress value last changed
    QString m_lastPollTrouble;
    QString m_overLimit; // set by a parser that met more records than a recorder holds
};
