#pragma once

#include "SimHttpMessage.h"
#include "SimRecorder.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The simulated cloud portal: accounts, sign-in sessions and the recorders linked to each
// account. It answers the wizard's form POSTs; what to answer is decided here, without
// sockets.
namespace scoutrel::sim {

struct PortalAccount {
    QString email, password, first, last;
};

struct PortalSettings {
    QString address; // as written in the file, "host:port": the recorders' portal_url
    QByteArray ip;   // four bytes, where the portal listens
    quint16 port = 80;
    QList<PortalAccount> accounts;
};

// "a.b.c.d" or "a.b.c.d:port" (port 1 to 65535); none for anything else.
std::optional<PortalSettings> parsePortalAddress(const QString &text);

// 32 random hex digits.
QString randomSessionKey();

struct PortalAnswer {
    HttpResponse response;
    std::optional<QByteArray> form; // the form text as received, closing CR LF CR LF removed
};

class Portal {
public:
    explicit Portal(const QList<PortalAccount> &accounts,
                    std::function<QString()> newKey = randomSessionKey);

    // `recorders`: the recorders as they are now, for the add's device and password check.
    PortalAnswer answer(const HttpRequest &request, const QList<Recorder> &recorders);

    std::optional<QString> linkedAccount(QByteArrayView mac) const;
    bool hasAccount(const QString &email) const { return m_accounts.contains(email); }

private:
    QByteArray signIn(const FormFields &form);
    QByteArray signUp(const FormFields &form);
    QByteArray addRecorder(const FormFields &form, const std::optional<QByteArray> &cookie,
                           const QList<Recorder> &recorders);
    QString openSession(const QString &email);

    QHash<QString, PortalAccount> m_accounts; // by e-mail
    QHash<QString, QString> m_sessions;       // session key to e-mail
    QHash<QByteArray, QString> m_links;       // recorder MAC to e-mail
    std::function<QString()> m_newKey;
};

} // namespace scoutrel::sim
