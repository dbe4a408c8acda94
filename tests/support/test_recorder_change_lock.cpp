// The claim on changing one recorder: one holder at a time across processes, free again when
// the holder ends however it ends, one file per MAC, and only in a folder of the user's own.
#include "support/RecorderChangeLock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using scoutrel::RecorderChangeLock;

namespace {

// The two MACs differ only in their last byte, 0x55 against 0x66, so a claim keyed on less than
// the whole address would make them collide.
constexpr std::array<unsigned char, 6> kLobby{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr std::array<unsigned char, 6> kYard{0x00, 0x11, 0x22, 0x33, 0x44, 0x66};

// Sets an environment variable for the scope of a test, or unsets it for a null value.
class ScopedEnv {
public:
    // The old value is read in the initialiser list, before the body changes the variable. Only
    // the pointer to the name is kept, so it must outlive the object, as a string literal does.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_old(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        // Null is not the same as empty here: an empty but non-null value is set as an empty
        // variable.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // m_had decides between restoring and unsetting, so a variable that was absent before the
        // test is absent again afterwards.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_old;
    bool m_had;
};

} // namespace

class TestRecorderChangeLock : public QObject {
    Q_OBJECT
private slots:
    void oneHolderAtATime_perMac();
    void aHolderThatDies_leavesTheRecorderFree();
    void folder_isTheUsersOwn_data();
    void folder_isTheUsersOwn();
    void folder_refusesOneOthersCouldReach_data();
    void folder_refusesOneOthersCouldReach();
    void lockFile_isNeverFollowedThroughALink();
};

void TestRecorderChangeLock::oneHolderAtATime_perMac()
{
    QTemporaryDir dir;
    // QTemporaryDir makes only the parent, so the first take also has to create this folder.
    const QString folder = dir.filePath(QStringLiteral("scoutrel"));
    {
        RecorderChangeLock first = RecorderChangeLock::tryTakeIn(folder, kLobby);
        QVERIFY2(first.held(), qPrintable(first.reason()));
        QCOMPARE(first.path(), folder + QStringLiteral("/001122334455.lock"));
        // flock() claims belong to an open file, so a second take in this process competes too.
        const RecorderChangeLock second = RecorderChangeLock::tryTakeIn(folder, kLobby);
        QCOMPARE(second.state(), RecorderChangeLock::State::Busy);
        QCOMPARE(second.holder(), std::optional<qint64>(::getpid()));
        const RecorderChangeLock other = RecorderChangeLock::tryTakeIn(folder, kYard);
        QVERIFY(other.held());
        // Moving the claim keeps it held.
        RecorderChangeLock moved = std::move(first);
        QVERIFY(moved.held());
        // The claim now belongs to moved, and this temporary take must still find it busy, so the
        // move may neither drop nor duplicate it.
        QCOMPARE(RecorderChangeLock::tryTakeIn(folder, kLobby).state(),
                 RecorderChangeLock::State::Busy);
    }
    // The holders went out of scope with the block above, so the same MAC can be claimed again in
    // the same process.
    QVERIFY(RecorderChangeLock::tryTakeIn(folder, kLobby).held());
}

void TestRecorderChangeLock::aHolderThatDies_leavesTheRecorderFree()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("scoutrel"));
    // The child sends one byte through this pipe once it has tried the claim. Without that wait
    // the parent could take the claim first.
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Taken after the fork, so the open file is the child's own. An flock() claim inherited
        // across fork() would be shared with the parent and outlive the child.
        const RecorderChangeLock lock = RecorderChangeLock::tryTakeIn(folder, kLobby);
        // The result goes to the parent as a byte, because a failing QVERIFY here would return
        // from the test and let the child run on through the test program.
        const char held = lock.held() ? 'y' : 'n';
        (void)!::write(ready[1], &held, 1);
        ::pause(); // killed here, holding the claim: no destructor runs
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    // Blocks until the child reports. As the parent has closed its own write end, a child that
    // dies early gives 0 bytes and a failed compare instead of a hang.
    QCOMPARE(::read(ready[0], &held, 1), ssize_t(1));
    ::close(ready[0]);
    QCOMPARE(held, 'y');
    const RecorderChangeLock whileAlive = RecorderChangeLock::tryTakeIn(folder, kLobby);
    QCOMPARE(whileAlive.state(), RecorderChangeLock::State::Busy);
    QCOMPARE(whileAlive.holder(), std::optional<qint64>(child));
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting matters because kill() only sends the signal. Once the child is reaped its files are
    // closed, and the claim went with them.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(RecorderChangeLock::tryTakeIn(folder, kLobby).held());
}

void TestRecorderChangeLock::folder_isTheUsersOwn_data()
{
    QTest::addColumn<QByteArray>("runtime"); // XDG_RUNTIME_DIR; "@" for the test's folder
    QTest::addColumn<bool>("inRuntime");
    QTest::newRow("XDG_RUNTIME_DIR set") << QByteArray("@") << true;
    // A null QByteArray makes ScopedEnv unset the variable.
    QTest::newRow("unset") << QByteArray() << false;
    QTest::newRow("relative, so not taken") << QByteArray("run/user") << false;
}

void TestRecorderChangeLock::folder_isTheUsersOwn()
{
    QFETCH(QByteArray, runtime);
    QFETCH(bool, inRuntime);
    QTemporaryDir runtimeDir;
    QTemporaryDir tmp;
    // The "@" is swapped for the real path here because the temporary folder does not exist yet
    // when the rows are built.
    const ScopedEnv xdg("XDG_RUNTIME_DIR",
                        runtime == "@" ? QFile::encodeName(runtimeDir.path()) : runtime);
    const ScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
    QString why;
    const std::optional<QString> folder = RecorderChangeLock::lockFolder(&why);
    QVERIFY2(folder, qPrintable(why));
    if (inRuntime) {
        QCOMPARE(*folder, runtimeDir.filePath(QStringLiteral("scoutrel")));
    } else {
        // Either place is accepted, since it depends on the machine whether /run/user has a usable
        // folder for this user. For uid 1000 they are /run/user/1000/scoutrel and scoutrel-1000
        // under tmp.
        const QString own = QStringLiteral("/run/user/%1/scoutrel").arg(::geteuid());
        const QString temporary = tmp.filePath(QStringLiteral("scoutrel-%1").arg(::geteuid()));
        QVERIFY2(*folder == own || *folder == temporary, qPrintable(*folder));
    }
    struct stat info {};
    // lstat() does not follow links, so a link to a folder would fail the S_ISDIR check below.
    QCOMPARE(::lstat(QFile::encodeName(*folder).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(info.st_mode & 0777, mode_t(0700));
    QVERIFY(RecorderChangeLock::tryTake(kLobby).held());
}

void TestRecorderChangeLock::folder_refusesOneOthersCouldReach_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("a link to another folder") << true;
    QTest::newRow("a folder open to others") << false;
}

void TestRecorderChangeLock::folder_refusesOneOthersCouldReach()
{
    QFETCH(bool, link);
    QTemporaryDir runtimeDir;
    const QString folder = runtimeDir.filePath(QStringLiteral("scoutrel"));
    const QString elsewhere = runtimeDir.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkdir(elsewhere));
    if (link) {
        QVERIFY(QFile::link(elsewhere, folder));
    } else {
        QVERIFY(QDir().mkdir(folder));
        // Set with chmod() because the mode mkdir gives is cut down by the umask.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    }
    const ScopedEnv xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    QString why;
    // An unfit folder under XDG_RUNTIME_DIR is refused outright, with no fallback to another
    // place, and the reason must name it.
    QVERIFY(!RecorderChangeLock::lockFolder(&why));
    QVERIFY2(why.contains(folder), qPrintable(why));
    const RecorderChangeLock lock = RecorderChangeLock::tryTake(kLobby);
    // Failed, not Busy: nobody holds the claim, it just could not be tried.
    QCOMPARE(lock.state(), RecorderChangeLock::State::Failed);
    QVERIFY(!lock.reason().isEmpty());
    // In the link row this shows that nothing was created through the link before the refusal.
    QVERIFY(QDir(elsewhere).isEmpty());
}

void TestRecorderChangeLock::lockFile_isNeverFollowedThroughALink()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("scoutrel"));
    QVERIFY(QDir().mkdir(folder));
    // The folder itself is made acceptable, so the link inside it is the only ground for failure.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    // The target is never created, so the link dangles. An open that followed it with O_CREAT
    // would make the file, which the last check would catch.
    const QString target = dir.filePath(QStringLiteral("target"));
    QVERIFY(QFile::link(target, folder + QStringLiteral("/001122334455.lock")));
    const RecorderChangeLock lock = RecorderChangeLock::tryTakeIn(folder, kLobby);
    QCOMPARE(lock.state(), RecorderChangeLock::State::Failed);
    QVERIFY(!QFile::exists(target));
}

QTEST_GUILESS_MAIN(TestRecorderChangeLock)
#include "test_recorder_change_lock.moc"
