/*
 * Works out the portal's answer to one HTTP request from its tables of accounts, sessions and
 * links and the recorder list passed in. answer() checks target, method, content type and form
 * text in that order, then gives the parsed form to one of three handlers. Signing in or up opens
 * a session and returns its key; adding a recorder needs that key back in a cookie and stores the
 * link under the recorder's MAC. A handler's refusal is still a 200 response, told apart by its
 * "error:" text.
 */
#include "SimPortal.h"

#include "SimBytes.h"

#include <QRandomGenerator>

namespace scoutrel::sim {

namespace {

// Compared with a lower-cased header value, so this must stay in lower case.
const QByteArray kFormType = "application/x-www-form-urlencoded";

QByteArray success(const QString &key)
{
    return "success:" + key.toUtf8() + "\r\n";
}

QByteArray refusal(const char *why)
{
    return QByteArray("error:") + why + "\r\n";
}

bool fromWizard(const FormFields &form)
{
    // A missing client field is an empty optional, which equals no text, so it is refused like a
    // wrong one.
    return field(form, QStringLiteral("client")) == QStringLiteral("wizard");
}

// The value of the "cirrova" cookie in a Cookie header: "a=1; cirrova=KEY; b=2".
std::optional<QString> sessionCookie(const std::optional<QByteArray> &header)
{
    if (!header)
        return std::nullopt;
    for (const QByteArray &piece : header->split(';')) {
        // Pieces after the first semicolon begin with a space, which would defeat the prefix test.
        const QByteArray pair = piece.trimmed();
        if (pair.startsWith("cirrova="))
            return QString::fromLatin1(pair.mid(8));
    }
    return std::nullopt;
}

} // namespace

std::optional<PortalSettings> parsePortalAddress(const QString &text)
{
    PortalSettings s;
    s.address = text;
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const auto ip = quadFromText(colon < 0 ? text : text.left(colon));
    if (!ip)
        return std::nullopt;
    s.ip = *ip;
    if (colon >= 0) {
        const QString port = text.mid(colon + 1);
        bool parsed = false;
        const uint value = port.toUInt(&parsed);
        // The range is checked before the cast to quint16, which would turn 65616 into 80.
        if (!parsed || port.isEmpty() || !onlyDigits(port, 10) || value == 0 || value > 65535)
            return std::nullopt;
        s.port = quint16(value);
    }
    return s;
}

QString randomSessionKey()
{
    QByteArray bytes(16, '\0');
    for (char &b : bytes)
        b = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(bytes.toHex());
}

Portal::Portal(const QList<PortalAccount> &accounts, std::function<QString()> newKey)
    : m_newKey(std::move(newKey))
{
    // Of two accounts with the same e-mail the later one replaces the earlier.
    for (const PortalAccount &a : accounts)
        m_accounts.insert(a.email, a);
}

std::optional<QString> Portal::linkedAccount(QByteArrayView mac) const
{
    const auto it = m_links.constFind(mac.toByteArray());
    if (it == m_links.constEnd())
        return std::nullopt;
    return *it;
}

PortalAnswer Portal::answer(const HttpRequest &request, const QList<Recorder> &recorders)
{
    PortalAnswer out;
    enum class Page { None, SignIn, SignUp, Add } page = Page::None;
    // Targets are compared whole, so "/signin/" or an extra query parameter finds no page.
    if (request.target == "/account/?signin")
        page = Page::SignIn;
    else if (request.target == "/signin")
        page = Page::SignUp;
    else if (request.target == "/account/?add")
        page = Page::Add;
    if (page == Page::None) {
        out.response = textResponse(404, "no such page\r\n");
        return out;
    }
    if (request.method != "POST") {
        out.response = textResponse(405, "only POST\r\n");
        // HTTP requires a 405 response to list the allowed methods.
        out.response.headers.append(qMakePair(QByteArray("Allow"), QByteArray("POST")));
        return out;
    }
    const QByteArray type = request.header("content-type").value_or(QByteArray());
    // Parameters such as "; charset=UTF-8" are cut off and case is ignored; a missing header
    // counts as empty and gets 415.
    if (type.split(';').first().trimmed().toLower() != kFormType) {
        out.response = textResponse(415, "the form must be " + kFormType + "\r\n");
        return out;
    }
    QByteArray text = request.body;
    if (text.endsWith("\r\n\r\n"))
        text.chop(4);
    // Kept before parsing, so a form answered with 400 is still reported to the caller; the
    // earlier returns leave it empty.
    out.form = text;
    const auto form = parseForm(text);
    if (!form) {
        out.response = textResponse(400, "bad percent escape or text in the form\r\n");
        return out;
    }
    QByteArray body;
    switch (page) {
    case Page::SignIn:
        body = signIn(*form);
        break;
    case Page::SignUp:
        body = signUp(*form);
        break;
    case Page::Add:
        body = addRecorder(*form, request.header("cookie"), recorders);
        break;
    case Page::None:
        break;
    }
    out.response = textResponse(200, body);
    return out;
}

QByteArray Portal::signIn(const FormFields &form)
{
    if (!fromWizard(form))
        return refusal("unknown client");
    const QString email = field(form, QStringLiteral("email")).value_or(QString());
    const auto password = field(form, QStringLiteral("password"));
    const auto account = m_accounts.constFind(email);
    // An unknown e-mail, a missing password and a wrong one get the same text, so the answer does
    // not tell them apart.
    if (account == m_accounts.constEnd() || !password || account->password != *password)
        return refusal("wrong e-mail or password");
    return success(openSession(email));
}

// The first failed check decides the refusal text, and the account is stored only after the last
// one, so a refused sign-up changes nothing. A successful one is signed in at once.
QByteArray Portal::signUp(const FormFields &form)
{
    if (!fromWizard(form))
        return refusal("unknown client");
    if (field(form, QStringLiteral("action")) != QStringLiteral("sign-up"))
        return refusal("unknown action");
    if (field(form, QStringLiteral("accept")) != QStringLiteral("accept"))
        return refusal("the terms were not accepted");
    PortalAccount a;
    a.email = field(form, QStringLiteral("email")).value_or(QString());
    a.password = field(form, QStringLiteral("password")).value_or(QString());
    a.first = field(form, QStringLiteral("name_first")).value_or(QString());
    a.last = field(form, QStringLiteral("name_last")).value_or(QString());
    if (a.email.isEmpty())
        return refusal("an e-mail address is needed");
    if (m_accounts.contains(a.email))
        return refusal("account exists");
    if (a.password.isEmpty())
        return refusal("a password is needed");
    if (field(form, QStringLiteral("password_verify")) != a.password)
        return refusal("passwords differ");
    if (a.first.isEmpty() || a.last.isEmpty())
        return refusal("first and last name are needed");
    m_accounts.insert(a.email, a);
    return success(openSession(a.email));
}

QByteArray Portal::addRecorder(const FormFields &form, const std::optional<QByteArray> &cookie,
                               const QList<Recorder> &recorders)
{
    if (!fromWizard(form))
        return refusal("unknown client");
    const auto key = sessionCookie(cookie);
    // No cookie and an unknown key both end as constEnd(), so one test covers them.
    const auto session = key ? m_sessions.constFind(*key) : m_sessions.constEnd();
    if (session == m_sessions.constEnd())
        return refusal("not signed in");
    const auto number = field(form, QStringLiteral("talvo_no"));
    const auto dfp = field(form, QStringLiteral("dfp"));
    const Recorder *device = nullptr;
    for (const Recorder &r : recorders) {
        // The test of device keeps the first match; number and dfp are tested before they are
        // dereferenced.
        if (!device && number && dfp && r.http.portalInfo.portalNumber == *number &&
            r.http.portalInfo.portalDfp == *dfp)
            device = &r;
    }
    if (!device)
        return refusal("unknown device");
    // This is the recorder's own password, which a change of account over UDP replaces, not the
    // portal account's.
    if (field(form, QStringLiteral("device_password")) != device->password)
        return refusal("device password refused");
    const auto owner = linkedAccount(device->mac);
    // The same account may add its recorder again: the link is rewritten with the same value and
    // the answer is the same.
    if (owner && *owner != *session)
        return refusal("already added to another account");
    m_links.insert(device->mac, *session);
    return device->http.portalInfo.portalNumber.toUtf8() + ":XRV-\r\n";
}

QString Portal::openSession(const QString &email)
{
    // The key source has to give unused keys: a repeated one would move the existing session to
    // the new e-mail.
    const QString key = m_newKey();
    m_sessions.insert(key, email);
    return key;
}

} // namespace scoutrel::sim
