#pragma once

#include "discovery/TKelvaroReply.h"
#include "http/Records.h"

#include <QString>

#include <optional>

// The URLs and form bodies of the HTTP configuration client: pure functions. Every value that
// goes into a query or a form body is percent-encoded by formValue(); hosts, ports, paths and
// the fixed parts are written as they stand.
namespace scoutrel::http {

inline constexpr int kHttpsPort = 443;

// Each UTF-8 byte other than A-Z a-z 0-9 - . _ ~ as "%" and two upper-case hex digits.
QString formValue(const QString &value);
// An absent text counts as the empty text.
QString formValue(const OptionalText &value);

// "http://IP:PORT/config/" from the record's address and HTTP port.
QString recorderBase(const TKelvaroReply &recorder);
// "https://IP:443/config/", whatever the record's HTTP port is.
QString recorderHttpsBase(const TKelvaroReply &recorder);

QString regStatusUrl(const TKelvaroReply &recorder);                             // code 0
QString setRegStatusUrl(const TKelvaroReply &recorder);                          // code 1
QString storageInfoUrl(const TKelvaroReply &recorder, int slot);                 // code 2
QString formatUrl(const TKelvaroReply &recorder, const OptionalText &storageid); // code 3
QString formatPollUrl(const TKelvaroReply &recorder);                            // code 4
QString cirrovaInfoUrl(const TKelvaroReply &recorder);                           // code 5
QString cirrovaAccountUrl(const TKelvaroReply &recorder, const QString &email,
                          const QString &password);                                        // code 6
QString cameraDiscoveryUrl(const TKelvaroReply &recorder);                                 // code 7
QString addCameraUrl(const TKelvaroReply &recorder, int devId, const TCameraInfo &camera); // 8
QString delCameraUrl(const TKelvaroReply &recorder, int devId);                            // code 9

// The Base64 of a camera credential as add sends it (before percent-encoding): UTF-8, standard
// alphabet with padding; the empty text for an absent or empty one.
QString cameraCredential(const OptionalText &text);

// Portal URLs for a host that portalHostProblem() accepted.
QString portalSigninUrl(const QString &host); // code 10
QString portalAddUrl(const QString &host);    // code 11
QString portalSignupUrl(const QString &host); // code 12

QString signinBody(const QString &wizardVersion, const QString &lang, const QString &email,
                   const QString &password);
QString addBody(const QString &wizardVersion, const QString &lang, const OptionalText &portalNumber,
                const QString &devicePassword, const OptionalText &dfp);
QString signupBody(const QString &wizardVersion, const QString &lang, const QString &email,
                   const QString &password, const QString &verify, const QString &first,
                   const QString &last);
QString addCookie(const QString &key); // "cirrova=KEY", the key unchanged

// Why a portal address from a recorder is refused, or none when it is a host name or a dotted
// IPv4 address with an optional ":port" (1 to 65535) and nothing else.
std::optional<QString> portalHostProblem(const OptionalText &portalUrl);

// A URL fit for a trace or an error text: the value of every query parameter is replaced by
// "***" except the few known to carry no secret (storageid, partition, fs, status, avdevid).
QString redactUrl(const QString &url);
// `text` with every occurrence of `url` replaced by redactUrl(url).
QString redactUrlIn(const QString &text, const QString &url);

} // namespace scoutrel::http
