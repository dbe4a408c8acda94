// What a simulated recorder answers on its HTTP interface, request by request, and how its
// disks, registration, cloud account and camera slots change with what it is sent.
#include "SimHttpRecorder.h"

#include <QTest>

using namespace scoutrel::sim;

namespace {

// This has to match the password that fixture() sets, because requests built without an explicit
// auth argument send it.
const QByteArray kAuth = "Basic " + QByteArray("admin:pw").toBase64();

// A recorder with the default disks and two cameras, the second one sitting in slot 3 with
// the slot's own account.
Recorder fixture()
{
    // The disks and the format step are left at their defaults, so the expected storage texts in
    // answers_data() rest on what a fresh Recorder holds.
    Recorder r;
    r.model = QStringLiteral("XRV-2000");
    r.mac = QByteArray::fromHex("001122334455");
    r.password = QStringLiteral("pw");
    // The portal page is built from the MAC and model set just above, so a change to either also
    // changes the text expected in the "portal information" row, where the number is T followed by
    // the MAC digits.
    r.http.portalInfo = defaultPortalInfo(r.mac, r.model, QStringLiteral("10.77.0.9:8081"));
    Camera lobby;
    lobby.ip = QStringLiteral("10.77.5.1");
    lobby.mac = QStringLiteral("AA:BB:CC:00:00:01");
    lobby.brand = QStringLiteral("Vista");
    lobby.model = QStringLiteral("VC-100");
    lobby.user = QStringLiteral("admin");
    lobby.password = QStringLiteral("cam1");
    lobby.protocol = QStringLiteral("onvif");
    lobby.protocolType = QStringLiteral("0");
    // A copy, so the door keeps the lobby's brand, model, protocol and the account admin/cam1.
    // That account is what discovery falls back to once the door's slot is deleted.
    Camera door = lobby;
    door.ip = QStringLiteral("10.77.5.2");
    door.mac = QStringLiteral("AA:BB:CC:00:00:02");
    r.http.cameras = {lobby, door};
    CameraSlot slot;
    // The host name is what ties a slot to a camera: discovery reports the door with this slot's
    // account because the name equals the camera's IP address.
    slot.hostname = door.ip;
    slot.user = QStringLiteral("door");
    slot.password = QStringLiteral("d00r");
    // The map is keyed by slot number. The delete tests rely on slot 3 being filled and slot 4
    // being empty.
    r.http.cameraSlots.insert(3, slot);
    return r;
}

// Builds the request by hand, so no socket or parser takes part. Leaving out auth sends the right
// credentials, while passing an empty array sends none.
HttpRequest get(const QByteArray &target, const QByteArray &auth = kAuth)
{
    HttpRequest q;
    q.method = "GET";
    q.target = target;
    q.version = "HTTP/1.1";
    q.headers.append(qMakePair(QByteArray("host"), QByteArray("10.77.0.50")));
    // An empty auth leaves the header out altogether, which is a different case from a header with
    // an empty value.
    if (!auth.isEmpty())
        q.headers.append(qMakePair(QByteArray("authorization"), auth));
    return q;
}

// Sends the right credentials and keeps only the response. The recorder is taken by reference
// because requests change it, and later calls in a test build on those changes.
HttpResponse ask(Recorder &r, const QByteArray &target, Scheme scheme = Scheme::Http)
{
    return answerRecorder(r, get(target), scheme).response;
}

// Percent-encoding comes after Base64 because that alphabet uses "+", "/" and "=", and a raw "+"
// in a query is read as a space. For example "root" becomes cm9vdA== and then cm9vdA%3D%3D.
QByteArray b64(const char *text)
{
    return QByteArray(text).toBase64().toPercentEncoding();
}

} // namespace

// Calls answerRecorder() directly on a Recorder in memory. Single requests are rows of answers(),
// each against a fresh fixture, so no row can depend on an earlier one. Behaviour that needs
// several requests in a row, such as format progress or adding and then deleting a camera, has a
// function of its own that keeps one recorder throughout.
class TestSimHttpRecorder : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void unauthorized_challengesBasic();
    void missingCommand_isNotFoundEvenWithoutCredentials();
    void auth_reportsTheUserAlone();
    void format_risesByStepToHundredAndEmptiesTheDisk();
    void format_secondDiskTakesOver();
    void registration_setThenRead();
    void cloudAccount_storedDecoded();
    void cameras_addShowsInDiscoveryAndDeleteEmpties();
};

void TestSimHttpRecorder::answers_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    // An empty value here means no Authorization header, since answers() passes it on explicitly
    // and the default of get() does not step in.
    QTest::addColumn<QByteArray>("auth");
    QTest::addColumn<bool>("https");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body"); // empty: not compared

    // The type matters: a bare "GET" streamed into a row would be stored as a QString and would
    // not match the QByteArray column.
    const QByteArray g = "GET";
    // Paths and methods.
    QTest::newRow("unknown command, no credentials")
        << g << QByteArray("/config/reboot") << QByteArray() << false << 404 << QByteArray();
    QTest::newRow("outside /config")
        << g << QByteArray("/storageinfo?storageid=0") << kAuth << false << 404 << QByteArray();
    // The command has to match as a whole: "storage" is not taken for "storageinfo".
    QTest::newRow("prefix of a command")
        << g << QByteArray("/config/storage") << kAuth << false << 404 << QByteArray();
    QTest::newRow("POST") << QByteArray("POST") << QByteArray("/config/storageinfo?storageid=0")
                          << kAuth << false << 405 << QByteArray();
    // This page can be read without credentials, so the 405 here comes from the method alone.
    QTest::newRow("HEAD") << QByteArray("HEAD") << QByteArray("/config/cirrovaregstatus")
                          << QByteArray() << false << 405 << QByteArray();

    // Credentials.
    QTest::newRow("none") << g << QByteArray("/config/storageinfo?storageid=0") << QByteArray()
                          << false << 401 << QByteArray();
    // Differs from the right password only in the case of one letter, so the comparison has to be
    // case-sensitive.
    QTest::newRow("wrong password")
        << g << QByteArray("/config/storageinfo?storageid=0")
        << ("Basic " + QByteArray("admin:pW").toBase64()) << false << 401 << QByteArray();
    QTest::newRow("wrong user") << g << QByteArray("/config/storageinfo?storageid=0")
                                << ("Basic " + QByteArray("root:pw").toBase64()) << false << 401
                                << QByteArray();
    // Another scheme counts as having no valid credentials and gets 401, not a 400 for a malformed
    // header.
    QTest::newRow("not Basic") << g << QByteArray("/config/storageinfo?storageid=0")
                               << QByteArray("Digest username=admin") << false << 401
                               << QByteArray();
    // The same path is open for reading and protected for setting. The query makes the difference,
    // as the next row shows.
    QTest::newRow("registration read needs none")
        << g << QByteArray("/config/cirrovaregstatus") << QByteArray() << false << 200
        << QByteArray("status=0\r\n");
    QTest::newRow("registration set needs them")
        << g << QByteArray("/config/cirrovaregstatus?status=1") << QByteArray() << false << 401
        << QByteArray();
    // The query counts slots from 0 while the answer gives ids from 1, so the empty slot 1 reports
    // storageid=2.
    QTest::newRow("every page over HTTPS too")
        << g << QByteArray("/config/storageinfo?storageid=1") << kAuth << true << 200
        << QByteArray("storageid=2\r\npartitions=0\r\n\r\n");

    // Storage.
    QTest::newRow("slot 0") << g << QByteArray("/config/storageinfo?storageid=0") << kAuth << false
                            << 200
                            << QByteArray(
                                   "storageid=1\r\ntype=SATA\r\ndevicename=sda\r\n"
                                   "modelname=WD40PURZ\r\nusedpartition=0\r\npartitions=1\r\n"
                                   "partitioninfo0=3815447,1522000,2293447,1,normal,ext4\r\n"
                                   "\r\n");
    QTest::newRow("empty slot 1") << g << QByteArray("/config/storageinfo?storageid=1") << kAuth
                                  << false << 200
                                  << QByteArray("storageid=2\r\npartitions=0\r\n\r\n");
    // A well-formed number with no slot behind it gives 404, while the values in the next rows
    // that are no valid number, or are missing, give 400.
    QTest::newRow("slot 2") << g << QByteArray("/config/storageinfo?storageid=2") << kAuth << false
                            << 404 << QByteArray();
    QTest::newRow("slot not a number") << g << QByteArray("/config/storageinfo?storageid=a")
                                       << kAuth << false << 400 << QByteArray();
    QTest::newRow("slot negative") << g << QByteArray("/config/storageinfo?storageid=-1") << kAuth
                                   << false << 400 << QByteArray();
    QTest::newRow("slot missing") << g << QByteArray("/config/storageinfo") << kAuth << false << 400
                                  << QByteArray();
    // The escape is cut short after one hex digit, and the whole request is refused instead of the
    // text being taken literally.
    QTest::newRow("bad escape") << g << QByteArray("/config/storageinfo?storageid=%4") << kAuth
                                << false << 400 << QByteArray();
    // With no format ever started the poll reads as finished, so a client waiting for 100 does not
    // hang on a fresh recorder.
    QTest::newRow("poll with no format") << g << QByteArray("/config/storageformatpoll") << kAuth
                                         << false << 200 << QByteArray("percent=100\r\n");
    // Formatting addresses a disk by its id, not by its slot index: id 1 is the disk that
    // storageinfo shows for storageid=0.
    QTest::newRow("format disk id 1")
        << g << QByteArray("/config/storageformat?storageid=1&partition=0&fs=2") << kAuth << false
        << 200 << QByteArray("result=ok\r\n");
    QTest::newRow("format by slot index is not the id")
        << g << QByteArray("/config/storageformat?storageid=0&partition=0&fs=2") << kAuth << false
        << 400 << QByteArray();
    // Id 2 is what the empty slot reports about itself, yet there is no disk to format, so the
    // request is refused.
    QTest::newRow("format the empty slot")
        << g << QByteArray("/config/storageformat?storageid=2&partition=0&fs=2") << kAuth << false
        << 400 << QByteArray();
    QTest::newRow("format fs 1") << g
                                 << QByteArray("/config/storageformat?storageid=1&partition=0&fs=1")
                                 << kAuth << false << 400 << QByteArray();
    QTest::newRow("format partition 1")
        << g << QByteArray("/config/storageformat?storageid=1&partition=1&fs=2") << kAuth << false
        << 400 << QByteArray();
    QTest::newRow("format without fs")
        << g << QByteArray("/config/storageformat?storageid=1&partition=0") << kAuth << false << 400
        << QByteArray();

    // Registration and portal.
    QTest::newRow("registration status 2") << g << QByteArray("/config/cirrovaregstatus?status=2")
                                           << kAuth << false << 400 << QByteArray();
    // A query with an unknown name is an error. It is not ignored and answered as a plain read.
    QTest::newRow("registration other query") << g << QByteArray("/config/cirrovaregstatus?state=1")
                                              << kAuth << false << 400 << QByteArray();
    QTest::newRow("portal information")
        << g << QByteArray("/config/cirrovaportal") << kAuth << false << 200
        << QByteArray("status=1\r\naccess=1\r\nportal_url=10.77.0.9:8081\r\n"
                      "portal_number=T001122334455\r\nportal_dfp=66fd6ef831e4ec98\r\n"
                      "model=XRV-2000\r\n\r\n");

    // The HTTPS-only pages.
    const QByteArray account = "/config/cirrovareginfo?email=a%40b.c&password=x&status=1";
    // Even good credentials get 404 over plain HTTP, as if the page did not exist. The same target
    // succeeds over HTTPS in the next row.
    QTest::newRow("cloud account over HTTP")
        << g << account << kAuth << false << 404 << QByteArray();
    QTest::newRow("cloud account over HTTPS")
        << g << account << kAuth << true << 200 << QByteArray("result=ok\r\n");
    QTest::newRow("cloud account status 0")
        << g << QByteArray("/config/cirrovareginfo?email=a%40b.c&password=x&status=0") << kAuth
        << true << 400 << QByteArray();
    QTest::newRow("cloud account without e-mail")
        << g << QByteArray("/config/cirrovareginfo?password=x&status=1") << kAuth << true << 400
        << QByteArray();
    QTest::newRow("cloud account without credentials")
        << g << account << QByteArray() << true << 401 << QByteArray();
    QTest::newRow("discovery over HTTP")
        << g << QByteArray("/config/cirrovadiscovery") << kAuth << false << 404 << QByteArray();
    // The leading digit says whether a slot holds the camera. The door is in slot 3, so its line
    // starts with 1 and carries door/d00r in place of its own admin/cam1, while the lobby has no
    // slot and shows its own account.
    QTest::newRow("discovery over HTTPS")
        << g << QByteArray("/config/cirrovadiscovery") << kAuth << true << 200
        << QByteArray("0;10.77.5.1;AA:BB:CC:00:00:01;Vista;VC-100;admin;cam1;onvif;0\r\n"
                      "1;10.77.5.2;AA:BB:CC:00:00:02;Vista;VC-100;door;d00r;onvif;0\r\n");

    // Camera slots.
    const QByteArray add = "/config/addavdev?avdevid=7&avdevname=VC-100&hostname=10.77.5.1&"
                           "hostid=AA%3ABB&protocol=onvif&protocoltype=0&account=" +
                           b64("root") + "&pass=" + b64("p&ss") + "&brand=Vista&product=VC-100";
    // The request the next rows vary. Each works on a copy, since replace() changes the array in
    // place, and alters one parameter, so a refusal can be put down to that parameter.
    QTest::newRow("add") << g << add << kAuth << false << 200 << QByteArray("result=ok\r\n");
    // Every parameter is present but all except the slot number are empty, and that is accepted.
    // The next row leaves one name out and is refused: presence is required, content is not.
    QTest::newRow("add with empty account")
        << g
        << QByteArray("/config/addavdev?avdevid=7&avdevname=&hostname=&hostid=&protocol=&"
                      "protocoltype=&account=&pass=&brand=&product=")
        << kAuth << false << 200 << QByteArray("result=ok\r\n");
    QTest::newRow("add without product") << g << QByteArray(add).replace("&product=VC-100", "")
                                         << kAuth << false << 400 << QByteArray();
    // 0 and 65 are the refused numbers on either side of the slot range.
    QTest::newRow("add slot 0") << g << QByteArray(add).replace("avdevid=7", "avdevid=0") << kAuth
                                << false << 400 << QByteArray();
    QTest::newRow("add slot 65") << g << QByteArray(add).replace("avdevid=7", "avdevid=65") << kAuth
                                 << false << 400 << QByteArray();
    // The value must be a number to its end; the leading 7 is not used on its own.
    QTest::newRow("add slot 7x") << g << QByteArray(add).replace("avdevid=7", "avdevid=7x") << kAuth
                                 << false << 400 << QByteArray();
    // This is "root" in Base64 with the two closing "=" missing, so the decoder has to be strict
    // about padding.
    QTest::newRow("add account not Base64")
        << g << QByteArray(add).replace("account=" + b64("root"), "account=cm9vdA") << kAuth
        << false << 400 << QByteArray();
    // After percent-decoding the value is "p&ss", and "&" is not in the Base64 alphabet.
    QTest::newRow("add pass sent raw")
        << g << QByteArray(add).replace("pass=" + b64("p&ss"), "pass=p%26ss") << kAuth << false
        << 400 << QByteArray();
    QTest::newRow("delete slot 3") << g << QByteArray("/config/delavdev?avdevid=3") << kAuth
                                   << false << 200 << QByteArray("result=ok\r\n");
    QTest::newRow("delete an empty slot")
        << g << QByteArray("/config/delavdev?avdevid=4") << kAuth << false << 400 << QByteArray();
    // A slot out of range gets the same 400 as an empty one, unlike storageinfo, where a slot
    // beyond the last gives 404.
    QTest::newRow("delete slot 65")
        << g << QByteArray("/config/delavdev?avdevid=65") << kAuth << false << 400 << QByteArray();
    QTest::newRow("delete without a slot")
        << g << QByteArray("/config/delavdev") << kAuth << false << 400 << QByteArray();
}

void TestSimHttpRecorder::answers()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, auth);
    QFETCH(bool, https);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    // A new recorder for each row keeps changes such as a started format or a deleted slot from
    // reaching the next one.
    Recorder r = fixture();
    HttpRequest request = get(target, auth);
    // get() always builds a GET, so the row's method is put in afterwards.
    request.method = method;
    const RecorderAnswer a = answerRecorder(r, request, https ? Scheme::Https : Scheme::Http);
    QCOMPARE(a.response.status, status);
    if (!body.isEmpty())
        QCOMPARE(a.response.body, body);
    QVERIFY(!a.response.body.isEmpty()); // refusals carry a short text too
}

void TestSimHttpRecorder::unauthorized_challengesBasic()
{
    Recorder r = fixture();
    const HttpResponse refused =
        answerRecorder(r, get("/config/cirrovaportal", {}), Scheme::Http).response;
    QCOMPARE(refused.status, 401);
    // The challenge is the only header set here.
    QCOMPARE(refused.headers.size(), 1);
    QCOMPARE(refused.headers.first().first, QByteArray("WWW-Authenticate"));
    QCOMPARE(refused.headers.first().second, QByteArray("Basic realm=\"XRV\""));

    // The account is the one the UDP side checks, so a change there counts here at once.
    r.password = QStringLiteral("n3w");
    // ask() still sends the old password, which was right until the line above.
    QCOMPARE(ask(r, "/config/cirrovaportal").status, 401);
}

void TestSimHttpRecorder::missingCommand_isNotFoundEvenWithoutCredentials()
{
    Recorder r = fixture();
    // The commands are named without "/config/". One normally needs credentials and the other does
    // not, and both must give 404, so the check for missing commands comes before the one for
    // credentials.
    r.http.missingCommands = {QStringLiteral("cirrovaportal"), QStringLiteral("cirrovaregstatus")};
    QCOMPARE(ask(r, "/config/cirrovaportal").status, 404);
    QCOMPARE(answerRecorder(r, get("/config/cirrovaregstatus", {}), Scheme::Http).response.status,
             404);
    QCOMPARE(ask(r, "/config/storageinfo?storageid=0").status, 200);
}

// authOk has three states: unset when the request needed no credentials, false when they were
// wrong or absent, and true when they matched. The user name is reported even for a failed
// attempt, as "boss" shows.
void TestSimHttpRecorder::auth_reportsTheUserAlone()
{
    Recorder r = fixture();
    const RecorderAnswer wrong = answerRecorder(
        r, get("/config/cirrovaportal", "Basic " + QByteArray("boss:guess").toBase64()),
        Scheme::Http);
    QCOMPARE(wrong.user, std::optional<QString>(QStringLiteral("boss")));
    QCOMPARE(wrong.authOk, std::optional<bool>(false));
    const RecorderAnswer missing =
        answerRecorder(r, get("/config/cirrovaportal", {}), Scheme::Http);
    QVERIFY(!missing.user.has_value());
    QCOMPARE(missing.authOk, std::optional<bool>(false));
    // Reading the registration status asks for no credentials, so there is no verdict to report,
    // not even a good one.
    const RecorderAnswer open =
        answerRecorder(r, get("/config/cirrovaregstatus", {}), Scheme::Http);
    QVERIFY(!open.authOk.has_value());
    const RecorderAnswer right = answerRecorder(r, get("/config/cirrovaportal"), Scheme::Http);
    QCOMPARE(right.user, std::optional<QString>(QStringLiteral("admin")));
    QCOMPARE(right.authOk, std::optional<bool>(true));
}

void TestSimHttpRecorder::format_risesByStepToHundredAndEmptiesTheDisk()
{
    Recorder r = fixture();
    // Each poll moves the progress on by this step, so polling itself changes the recorder. With
    // 30 the polls read 30, 60 and 90, and the fourth, which would be 120, is held at 100. The
    // fifth shows that it stays there.
    r.http.formatStep = 30;
    QCOMPARE(ask(r, "/config/storageformat?storageid=1&partition=0&fs=2").status, 200);
    QList<QByteArray> polls;
    for (int i = 0; i < 5; ++i)
        polls << ask(r, "/config/storageformatpoll").body;
    QCOMPARE(polls, (QList<QByteArray>{"percent=30\r\n", "percent=60\r\n", "percent=90\r\n",
                                       "percent=100\r\n", "percent=100\r\n"}));
    // Once the format is finished, used space is 0 and free space equals the total: the 1522000
    // used and 2293447 free of before add up to 3815447.
    QCOMPARE(ask(r, "/config/storageinfo?storageid=0").body,
             QByteArray("storageid=1\r\ntype=SATA\r\ndevicename=sda\r\nmodelname=WD40PURZ\r\n"
                        "usedpartition=0\r\npartitions=1\r\n"
                        "partitioninfo0=3815447,0,3815447,1,normal,ext4\r\n\r\n"));
}

void TestSimHttpRecorder::format_secondDiskTakesOver()
{
    Recorder r = fixture();
    // Copied from the first disk, so type, device name and model are the same in both answers and
    // only the id and partitions tell them apart.
    StorageSlot second = r.http.storage[0];
    // An id that is not the slot index plus one, so the test can tell whether the stored id is
    // used for the answer and for finding the disk to format.
    second.storageid = QStringLiteral("7");
    second.partitionInfos = {{QStringLiteral("100"), QStringLiteral("40"), QStringLiteral("60"),
                              QStringLiteral("1"), QStringLiteral("normal"),
                              QStringLiteral("ext4")},
                             {QStringLiteral("50"), QStringLiteral("50"), QStringLiteral("0"),
                              QStringLiteral("0"), QStringLiteral("full"), QStringLiteral("ext4")}};
    r.http.storage[1] = second;
    r.http.formatStep = 50;
    QCOMPARE(ask(r, "/config/storageformat?storageid=1&partition=0&fs=2").status, 200);
    QCOMPARE(ask(r, "/config/storageformatpoll").body, QByteArray("percent=50\r\n"));
    // Starts a second format while the first is at 50. Progress begins again, so the next poll
    // reads 50 and not 100.
    QCOMPARE(ask(r, "/config/storageformat?storageid=7&partition=0&fs=2").status, 200);
    QCOMPARE(ask(r, "/config/storageformatpoll").body, QByteArray("percent=50\r\n"));
    QCOMPARE(ask(r, "/config/storageformatpoll").body, QByteArray("percent=100\r\n"));
    // The disk whose format was overtaken keeps its data; the other is empty.
    QCOMPARE(r.http.storage[0].partitionInfos.first().usedSpace, QStringLiteral("1522000"));
    // Both partitions are emptied although the request names partition 0: 100,40,60 becomes
    // 100,0,100 and 50,50,0 becomes 50,0,50. The state text, here "full", is left as it was.
    QCOMPARE(ask(r, "/config/storageinfo?storageid=1").body,
             QByteArray("storageid=7\r\ntype=SATA\r\ndevicename=sda\r\nmodelname=WD40PURZ\r\n"
                        "usedpartition=0\r\npartitions=1\r\n"
                        "partitioninfo0=100,0,100,1,normal,ext4\r\n"
                        "partitioninfo1=50,0,50,0,full,ext4\r\n\r\n"));
}

void TestSimHttpRecorder::registration_setThenRead()
{
    Recorder r = fixture();
    QCOMPARE(answerRecorder(r, get("/config/cirrovaregstatus", {}), Scheme::Http).response.body,
             QByteArray("status=0\r\n"));
    QCOMPARE(ask(r, "/config/cirrovaregstatus?status=1").body, QByteArray("result=ok\r\n"));
    QCOMPARE(answerRecorder(r, get("/config/cirrovaregstatus", {}), Scheme::Http).response.body,
             QByteArray("status=1\r\n"));
    // A refused value must not touch the stored one, which is still 1 afterwards.
    QCOMPARE(ask(r, "/config/cirrovaregstatus?status=2").status, 400);
    QCOMPARE(r.http.regStatus, QStringLiteral("1"));
}

void TestSimHttpRecorder::cloudAccount_storedDecoded()
{
    Recorder r = fixture();
    // A raw "+" is a space, as in forms: a client that does not encode it loses it.
    QCOMPARE(
        ask(r, "/config/cirrovareginfo?email=a%40b.c&password=x+y%2Bz%26&status=1", Scheme::Https)
            .status,
        200);
    QCOMPARE(r.http.cloudEmail, std::optional<QString>(QStringLiteral("a@b.c")));
    QCOMPARE(r.http.cloudPassword, std::optional<QString>(QStringLiteral("x y+z&")));
    // The e-mail in this request is valid and only the password has a bad escape. The old e-mail
    // must survive, so nothing may be stored before the whole query has been decoded.
    QCOMPARE(
        ask(r, "/config/cirrovareginfo?email=c%40d.e&password=%ZZ&status=1", Scheme::Https).status,
        400);
    QCOMPARE(r.http.cloudEmail, std::optional<QString>(QStringLiteral("a@b.c")));
}

void TestSimHttpRecorder::cameras_addShowsInDiscoveryAndDeleteEmpties()
{
    Recorder r = fixture();
    // The account has a letter outside ASCII, and the password has characters with a meaning in
    // the query ("&", "=") and in the discovery lines (";"), so a mistake in decoding shows up in
    // the stored slot.
    QCOMPARE(ask(r, "/config/addavdev?avdevid=12&avdevname=VC-100&hostname=10.77.5.1&hostid=AA&"
                    "protocol=onvif&protocoltype=0&account=" +
                        b64("r\u00f6ot") + "&pass=" + b64("p&ss;=") + "&brand=Vista&product=VC-100")
                 .status,
             200);
    // value() gives a default slot if number 12 is missing, in which case the comparisons below
    // fail.
    const CameraSlot stored = r.http.cameraSlots.value(12);
    QCOMPARE(stored.user, QStringLiteral("r\u00f6ot"));
    QCOMPARE(stored.password, QStringLiteral("p&ss;="));
    QCOMPARE(stored.hostid, QStringLiteral("AA"));
    QCOMPARE(stored.avdevname, QStringLiteral("VC-100"));
    QCOMPARE(stored.product, QStringLiteral("VC-100"));
    QCOMPARE(stored.protocolType, QStringLiteral("0"));
    // The new slot matches the lobby by host name, so its line now starts with 1 and shows the
    // slot's account, while the MAC is still the camera's and not the slot's hostid "AA". The ";"
    // in the password goes out unescaped, which gives this line ten fields when split instead of
    // nine.
    QVERIFY(ask(r, "/config/cirrovadiscovery", Scheme::Https)
                .body.startsWith(QStringLiteral("1;10.77.5.1;AA:BB:CC:00:00:01;Vista;VC-100;"
                                                "r\u00f6ot;p&ss;=;onvif;0\r\n")
                                     .toUtf8()));
    QCOMPARE(ask(r, "/config/delavdev?avdevid=12").status, 200);
    // The first delete emptied the slot, so repeating it is an error and not a silent success.
    QCOMPARE(ask(r, "/config/delavdev?avdevid=12").status, 400);
    QCOMPARE(ask(r, "/config/delavdev?avdevid=3").status, 200);
    // Deleting slots does not remove cameras: both are still discovered, now with a leading 0, and
    // the door is back to its own admin/cam1.
    QCOMPARE(ask(r, "/config/cirrovadiscovery", Scheme::Https).body,
             QByteArray("0;10.77.5.1;AA:BB:CC:00:00:01;Vista;VC-100;admin;cam1;onvif;0\r\n"
                        "0;10.77.5.2;AA:BB:CC:00:00:02;Vista;VC-100;admin;cam1;onvif;0\r\n"));
}

// No application object is created, which is enough because the tests are plain function calls
// without an event loop.
QTEST_APPLESS_MAIN(TestSimHttpRecorder)
#include "test_sim_http_recorder.moc"
