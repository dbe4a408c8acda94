// The simulated cloud portal: sign-in, sign-up and adding a recorder to the signed-in account,
// form by form, and the HTTP refusals around them.
#include "SimPortal.h"

#include <QTest>

using namespace scoutrel::sim;

namespace {

// Plays the browser's part against a Portal object: builds POST requests in memory, passes them to
// answer() together with the recorders it may link, and compares the reply. A session begins with
// "success:keyN" from a sign-in or sign-up, and the add form must send that key back in the
// "cirrova" cookie, so a sign-in has to come first on the same Portal. Sessions, new accounts and
// links live in that object. The tests that need one build their own from kAccounts and
// countingKeys(), so key numbers start at key1 in each.
const QByteArray kSignIn = "/account/?signin";
const QByteArray kSignUp = "/signin";
const QByteArray kAdd = "/account/?add";

// Builds the request as already parsed, with no socket involved. The method is always POST, so
// http() overwrites it afterwards for its GET row.
HttpRequest post(const QByteArray &target, const QByteArray &body, const QByteArray &cookie = {},
                 const QByteArray &type = "application/x-www-form-urlencoded")
{
    HttpRequest q;
    q.method = "POST";
    q.target = target;
    q.version = "HTTP/1.1";
    q.headers.append(qMakePair(QByteArray("host"), QByteArray("10.77.0.9:8081")));
    // An empty type leaves the header out altogether instead of sending it blank; the "no content
    // type" row depends on that to get its 415.
    if (!type.isEmpty())
        q.headers.append(qMakePair(QByteArray("content-type"), type));
    if (!cookie.isEmpty())
        q.headers.append(qMakePair(QByteArray("cookie"), cookie));
    q.body = body;
    return q;
}

// The portal number and dfp come from the MAC, the model and the host text, not from the password.
// Two recorders made here with the same MAC must therefore get the same pair, which add_data() and
// add() rely on.
Recorder device(const char *mac, const char *password)
{
    Recorder r;
    r.mac = QByteArray::fromHex(mac);
    r.model = QStringLiteral("XRV-2000");
    r.password = QLatin1String(password);
    r.http.portalInfo = defaultPortalInfo(r.mac, r.model, QStringLiteral("10.77.0.9:8081"));
    return r;
}

// Keys "key1", "key2", ... so that replies can be compared whole.
std::function<QString()> countingKeys()
{
    // The counter sits behind a shared pointer so that copies of the returned function go on
    // counting together. It is raised before use, so the first key is key1, not key0.
    auto n = std::make_shared<int>(0);
    return [n] { return QStringLiteral("key%1").arg(++*n); };
}

// The second password holds a plus sign so that the sign-in rows can tell an encoded plus from a
// raw one.
const QList<PortalAccount> kAccounts{
    {QStringLiteral("demo@example.com"), QStringLiteral("demo-cloud"), QStringLiteral("Dee"),
     QStringLiteral("Mo")},
    {QStringLiteral("other@example.com"), QStringLiteral("other+1"), QStringLiteral("O"),
     QStringLiteral("Ther")}};

// The values go in as given, so callers do the percent-encoding themselves and can also leave it
// out on purpose. The form ends in "&" and an empty line, which the portal has to cope with.
QByteArray signInForm(const char *email, const char *password)
{
    return "client=wizard&wizard_version=2.4.1&lang=en&email=" + QByteArray(email) +
           "&password=" + QByteArray(password) + "&\r\n\r\n";
}

// Only the device password is left to the caller to encode: "pw%261" stands for "pw&1". Number and
// dfp are written as they are.
QByteArray addForm(const QString &number, const QString &dfp, const char *password)
{
    return "client=wizard&wizard_version=2.4.1&lang=en&talvo_no=" + number.toUtf8() +
           "&device_password=" + QByteArray(password) + "&dfp=" + dfp.toUtf8() + "&\r\n\r\n";
}

} // namespace

// Qt Test runs each slot once, or once per row where a slot of the same name ending in _data
// exists. Column names there must match the QFETCH names, with the same types.
class TestSimPortal : public QObject {
    Q_OBJECT
private slots:
    void signIn_data();
    void signIn();
    void signUp_data();
    void signUp();
    void signUp_thenSignInWithTheNewAccount();
    void add_data();
    void add();
    void add_oneAccountPerRecorder();
    void http_data();
    void http();
    void keys_freshAndHex();
};

void TestSimPortal::signIn_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("known account")
        << signInForm("demo%40example.com", "demo-cloud") << QByteArray("success:key1\r\n");
    QTest::newRow("raw at sign") << signInForm("demo@example.com", "demo-cloud")
                                 << QByteArray("success:key1\r\n");
    QTest::newRow("without the closing empty line")
        << QByteArray("client=wizard&email=demo%40example.com&password=demo-cloud")
        << QByteArray("success:key1\r\n");
    // "%2B" decodes to a plus, giving "other+1" as in kAccounts. In the next row the raw plus
    // decodes to a space, and "other 1" is not the password.
    QTest::newRow("encoded plus") << signInForm("other%40example.com", "other%2B1")
                                  << QByteArray("success:key1\r\n");
    QTest::newRow("raw plus is a space") << signInForm("other%40example.com", "other+1")
                                         << QByteArray("error:wrong e-mail or password\r\n");
    QTest::newRow("wrong password") << signInForm("demo%40example.com", "demo")
                                    << QByteArray("error:wrong e-mail or password\r\n");
    // The reply is word for word that of a wrong password, so it does not tell whether the address
    // has an account.
    QTest::newRow("unknown e-mail") << signInForm("nobody%40example.com", "demo-cloud")
                                    << QByteArray("error:wrong e-mail or password\r\n");
    QTest::newRow("no password") << QByteArray("client=wizard&email=demo%40example.com&\r\n\r\n")
                                 << QByteArray("error:wrong e-mail or password\r\n");
    // Address and password are right here, so only the client field can cause the refusal.
    QTest::newRow("not the wizard")
        << QByteArray("client=web&email=demo%40example.com&password=demo-cloud&\r\n\r\n")
        << QByteArray("error:unknown client\r\n");
}

void TestSimPortal::signIn()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, reply);
    Portal portal(kAccounts, countingKeys());
    const PortalAnswer a = portal.answer(post(kSignIn, body), {});
    // A refused sign-in is still HTTP 200; success or error is told by the body alone. Other
    // statuses are for requests that never get as far as the form, as in http_data().
    QCOMPARE(a.response.status, 200);
    QCOMPARE(a.response.body, reply);
    QVERIFY(a.form.has_value());
    // The form handed back must have lost the closing line ends that signInForm() adds.
    QVERIFY(!a.form->endsWith("\r\n"));
}

void TestSimPortal::signUp_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("reply");
    // Ends in "&" so that each row can go straight on with its own fields. The last two rows do
    // without it, because they need the action or the acceptance to be different.
    const QByteArray head = "client=wizard&wizard_version=2.4.1&lang=en&action=sign-up&"
                            "accept=accept&";
    // "p%26w" is the password "p&w"; an unencoded ampersand would end the field after "p".
    QTest::newRow("new account")
        << (head + "email=new%40example.com&password=p%26w&password_verify=p%26w&name_first=Ann&"
                   "name_last=Lee\r\n\r\n")
        << QByteArray("success:key1\r\n");
    QTest::newRow("account exists")
        << (head + "email=demo%40example.com&password=x&password_verify=x&name_first=A&"
                   "name_last=B\r\n\r\n")
        << QByteArray("error:account exists\r\n");
    QTest::newRow("passwords differ")
        << (head + "email=new%40example.com&password=x&password_verify=y&name_first=A&"
                   "name_last=B\r\n\r\n")
        << QByteArray("error:passwords differ\r\n");
    QTest::newRow("no first name")
        << (head + "email=new%40example.com&password=x&password_verify=x&name_first=&"
                   "name_last=B\r\n\r\n")
        << QByteArray("error:first and last name are needed\r\n");
    // Both password fields are empty and so agree with each other, which keeps the "passwords
    // differ" refusal out of the way.
    QTest::newRow("no password")
        << (head + "email=new%40example.com&password=&password_verify=&name_first=A&"
                   "name_last=B\r\n\r\n")
        << QByteArray("error:a password is needed\r\n");
    QTest::newRow("no e-mail") << (head +
                                   "password=x&password_verify=x&name_first=A&name_last=B\r\n\r\n")
                               << QByteArray("error:an e-mail address is needed\r\n");
    QTest::newRow("terms not accepted")
        << QByteArray("client=wizard&action=sign-up&email=new%40example.com&password=x&"
                      "password_verify=x&name_first=A&name_last=B\r\n\r\n")
        << QByteArray("error:the terms were not accepted\r\n");
    // This form also lacks a password and names, yet the action is what gets reported, so it has
    // to be checked before those fields.
    QTest::newRow("other action")
        << QByteArray("client=wizard&action=sign-in&accept=accept&email=new%40example.com\r\n\r\n")
        << QByteArray("error:unknown action\r\n");
}

void TestSimPortal::signUp()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, reply);
    Portal portal(kAccounts, countingKeys());
    QCOMPARE(portal.answer(post(kSignUp, body), {}).response.body, reply);
    // The address must be known after a success and unknown after any refusal. This also holds for
    // the "account exists" row, which is about another address.
    QCOMPARE(portal.hasAccount(QStringLiteral("new@example.com")), reply.startsWith("success:"));
}

void TestSimPortal::signUp_thenSignInWithTheNewAccount()
{
    // Both requests go to one Portal, since the new account exists only there. Signing up already
    // opens a session and uses key1, so the sign-in after it gets key2.
    Portal portal(kAccounts, countingKeys());
    QCOMPARE(portal
                 .answer(post(kSignUp, "client=wizard&action=sign-up&accept=accept&email=n%40e.x&"
                                       "password=s+3&password_verify=s+3&name_first=N&name_last="
                                       "E\r\n\r\n"),
                         {})
                 .response.body,
             QByteArray("success:key1\r\n"));
    // The password was sent as "s+3" at sign-up and is "s%203" here. Both decode to "s 3", so the
    // account must hold the decoded text, not the raw form.
    QCOMPARE(portal.answer(post(kSignIn, signInForm("n%40e.x", "s%203")), {}).response.body,
             QByteArray("success:key2\r\n"));
}

void TestSimPortal::add_data()
{
    QTest::addColumn<QByteArray>("cookie");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("reply");
    // This recorder only supplies the number and dfp for the forms; add() makes its own with the
    // same MAC and passes that to the portal.
    const Recorder lobby = device("001122334455", "pw&1");
    const QString number = lobby.http.portalInfo.portalNumber;
    const QString dfp = lobby.http.portalInfo.portalDfp;
    QTest::newRow("signed in") << QByteArray("cirrova=key1") << addForm(number, dfp, "pw%261")
                               << QByteArray("T001122334455:XRV-\r\n");
    QTest::newRow("cookie among others")
        << QByteArray("lang=en; cirrova=key1; x=y") << addForm(number, dfp, "pw%261")
        << QByteArray("T001122334455:XRV-\r\n");
    QTest::newRow("no cookie") << QByteArray() << addForm(number, dfp, "pw%261")
                               << QByteArray("error:not signed in\r\n");
    // add() signs in once, so key1 is the only key given out and key9 belongs to no session.
    QTest::newRow("unknown session") << QByteArray("cirrova=key9") << addForm(number, dfp, "pw%261")
                                     << QByteArray("error:not signed in\r\n");
    // The number is right and only the dfp is wrong; the next row turns that round. Both must fit
    // the same recorder, and the reply does not say which one failed.
    QTest::newRow("wrong dfp") << QByteArray("cirrova=key1")
                               << addForm(number, QStringLiteral("0000000000000000"), "pw%261")
                               << QByteArray("error:unknown device\r\n");
    QTest::newRow("unknown number")
        << QByteArray("cirrova=key1") << addForm(QStringLiteral("T000000000000"), dfp, "pw%261")
        << QByteArray("error:unknown device\r\n");
    // The raw ampersand ends the field, so the password arrives as "pw" and not as "pw&1".
    QTest::newRow("device password refused")
        << QByteArray("cirrova=key1") << addForm(number, dfp, "pw&1")
        << QByteArray("error:device password refused\r\n");
}

void TestSimPortal::add()
{
    QFETCH(QByteArray, cookie);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, reply);
    // The recorder meant by the form comes second, so the portal has to search the list and not
    // just take the first entry.
    const QList<Recorder> recorders{device("001122334466", "x"), device("001122334455", "pw&1")};
    Portal portal(kAccounts, countingKeys());
    // Makes key1 a live session; without it, even the rows with a good cookie would get "not
    // signed in".
    QCOMPARE(portal.answer(post(kSignIn, signInForm("demo%40example.com", "demo-cloud")), {})
                 .response.body,
             QByteArray("success:key1\r\n"));
    QCOMPARE(portal.answer(post(kAdd, body, cookie), recorders).response.body, reply);
    // A link must exist after a success and must not be left behind by a refusal.
    QCOMPARE(portal.linkedAccount(recorders[1].mac).has_value(), reply.contains(":XRV-"));
}

void TestSimPortal::add_oneAccountPerRecorder()
{
    const QList<Recorder> recorders{device("001122334455", "")};
    const QByteArray form = addForm(recorders[0].http.portalInfo.portalNumber,
                                    recorders[0].http.portalInfo.portalDfp, "");
    Portal portal(kAccounts, countingKeys());
    // The order of these two sign-ins decides who owns which key: key1 is demo's, key2 is other's.
    portal.answer(post(kSignIn, signInForm("demo%40example.com", "demo-cloud")), {});
    portal.answer(post(kSignIn, signInForm("other%40example.com", "other%2B1")), {});
    QCOMPARE(portal.answer(post(kAdd, form, "cirrova=key1"), recorders).response.body,
             QByteArray("T001122334455:XRV-\r\n"));
    // Again by the same account: still its own.
    QCOMPARE(portal.answer(post(kAdd, form, "cirrova=key1"), recorders).response.body,
             QByteArray("T001122334455:XRV-\r\n"));
    QCOMPARE(portal.answer(post(kAdd, form, "cirrova=key2"), recorders).response.body,
             QByteArray("error:already added to another account\r\n"));
    // The refused attempt must not have moved the link to the second account.
    QCOMPARE(portal.linkedAccount(recorders[0].mac),
             std::optional<QString>(QStringLiteral("demo@example.com")));
}

void TestSimPortal::http_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    // A form that would sign in, so that in the rows using it the status comes from the method,
    // target or type.
    const QByteArray form = signInForm("demo%40example.com", "demo-cloud");
    const QByteArray formType = "application/x-www-form-urlencoded";
    QTest::newRow("GET") << QByteArray("GET") << kSignIn << formType << form << 405;
    QTest::newRow("unknown page") << QByteArray("POST") << QByteArray("/account/?delete")
                                  << formType << form << 404;
    // The target is compared as a whole, query included: one more parameter makes it an unknown
    // page.
    QTest::newRow("signin page with more query")
        << QByteArray("POST") << QByteArray("/account/?signin&x=1") << formType << form << 404;
    QTest::newRow("JSON body") << QByteArray("POST") << kSignIn << QByteArray("application/json")
                               << form << 415;
    QTest::newRow("no content type")
        << QByteArray("POST") << kSignIn << QByteArray() << form << 415;
    // Letter case and the parameter after the semicolon must not matter when the type is compared.
    QTest::newRow("content type with charset")
        << QByteArray("POST") << kSignIn
        << QByteArray("Application/X-WWW-Form-Urlencoded; charset=UTF-8") << form << 200;
    // "%E" lacks its second hex digit. The whole form is refused with 400 instead of being read in
    // part.
    QTest::newRow("bad escape") << QByteArray("POST") << kSignIn << formType
                                << QByteArray("client=wizard&email=%E") << 400;
}

void TestSimPortal::http()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    Portal portal(kAccounts, countingKeys());
    HttpRequest request = post(target, body, {}, type);
    request.method = method;
    const PortalAnswer a = portal.answer(request, {});
    QCOMPARE(a.response.status, status);
    QVERIFY(!a.response.body.isEmpty());
}

void TestSimPortal::keys_freshAndHex()
{
    const QString a = randomSessionKey();
    const QString b = randomSessionKey();
    QCOMPARE(a.size(), 32);
    QVERIFY(a != b);
    // fromHex() skips characters that are not hex digits and toHex() writes lower case, so the
    // round trip gives the same text only for a key of lower-case hex digits.
    QVERIFY(QByteArray::fromHex(a.toLatin1()).toHex() == a.toLatin1());
}

// No application object is created, so nothing tested here may need an event loop. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestSimPortal)
#include "test_sim_portal.moc"
