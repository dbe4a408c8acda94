// The bash completion of scoutrel-cli, run in bash with bash-completion as an interactive
// shell would: commands, each command's options as its --help names them, option values, and
// the MACs of the last search where a command takes a MAC.
#include "CliHelp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace scoutrel::test;

// Loads bash-completion and the script, then calls the function registered for scoutrel-cli
// with the words of the line, one reply per output line.
const char kDriver[] = R"(
source /usr/share/bash-completion/bash_completion || exit 3
source "$1" || exit 3
COMP_LINE=$2
COMP_POINT=${#COMP_LINE}
shift 2
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
spec=$(complete -p scoutrel-cli) || exit 4
function=${spec##*-F }
"${function%% *}" scoutrel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

// Readline's words: apart at blanks, and each ':' a word of its own (it is in COMP_WORDBREAKS).
QStringList readlineWords(const QString &line)
{
    QStringList words;
    for (const QString &blankApart : line.split(u' ')) {
        const QStringList parts = blankApart.split(u':');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                words << QStringLiteral(":");
            if (!parts.at(i).isEmpty() || (i == 0 && parts.size() == 1))
                words << parts.at(i);
        }
    }
    return words;
}

struct Completion {
    bool ran = false;
    QString replies;  // sorted, apart by spaces
    QString errors;
};

Completion complete(const QString &line, const QString &cacheHome)
{
    QProcess bash;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
    bash.setProcessEnvironment(environment);
    bash.setWorkingDirectory(QFileInfo(cacheHome).path());
    bash.start(QStringLiteral("bash"), QStringList{QStringLiteral("-c"), QString::fromLatin1(kDriver),
                                                   QStringLiteral("driver"),
                                                   QStringLiteral(SCOUTREL_COMPLETION), line} +
                                           readlineWords(line));
    Completion result;
    result.ran = bash.waitForFinished(10000) && bash.exitCode() == 0;
    QStringList replies = QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    replies.sort();
    result.replies = replies.join(u' ');
    result.errors = QString::fromUtf8(bash.readAllStandardError());
    return result;
}

}  // namespace

class TestBashCompletion : public QObject {
    Q_OBJECT

    QTemporaryDir m_cache;

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(cli()), "SCOUTREL_CLI is not built");
        QVERIFY(m_cache.isValid());
        QVERIFY(QDir(m_cache.path()).mkpath(QStringLiteral("with/Scoutrel")));
        // As search writes it, plus lines only a damaged or foreign file holds.
        QFile macs(m_cache.path() + QStringLiteral("/with/Scoutrel/macs"));
        QVERIFY(macs.open(QIODevice::WriteOnly));
        macs.write("00:11:22:33:44:55\n00:1b:2c:3d:4e:5f\n$(touch pwned)\n00:11:22:33:44\n");
    }

    void lines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("replies");
        const QString macs = QStringLiteral("00:11:22:33:44:55 00:1b:2c:3d:4e:5f");
        QTest::newRow("commands") << "scoutrel-cli "
                                  << "--help --version camera-add camera-del cameras "
                                     "cloud-account cloud-enable cloud-register cloud-status "
                                     "disks format portal-info search set-lan trust verify";
        QTest::newRow("command begun") << "scoutrel-cli se" << "search set-lan";
        QTest::newRow("search takes no MAC") << "scoutrel-cli search " << "";
        QTest::newRow("a MAC") << "scoutrel-cli verify " << macs;
        // The part before the last colon is the shell's already; the rest completes.
        QTest::newRow("a MAC begun") << "scoutrel-cli verify 00:11:2" << "22:33:44:55";
        QTest::newRow("one MAC only") << "scoutrel-cli verify 00:11:22:33:44:55 " << "";
        QTest::newRow("option value") << "scoutrel-cli set-lan --ip " << "";
        QTest::newRow("after an option value") << "scoutrel-cli set-lan --user admin " << macs;
        QTest::newRow("after a testing option's value")
            << "scoutrel-cli verify --time-scale-ms-per-second 20 " << macs;
        QTest::newRow("disk slots") << "scoutrel-cli format --disk " << "1 2";
        QTest::newRow("many MACs") << "scoutrel-cli cloud-status 00:11:22:33:44:55 " << macs;
        QTest::newRow("trust's MAC after an option") << "scoutrel-cli trust --forget " << macs;
        QTest::newRow("unknown command") << "scoutrel-cli find " << "";
    }
    void lines()
    {
        QFETCH(QString, line);
        QFETCH(QString, replies);
        const Completion completion = complete(line, m_cache.path() + QStringLiteral("/with"));
        QVERIFY2(completion.ran, qPrintable(completion.errors));
        QCOMPARE(completion.replies, replies);
        QVERIFY2(completion.errors.isEmpty(), qPrintable(completion.errors));
        // compgen expands its word list: a cached line must never reach it unchecked.
        QVERIFY(!QFile::exists(m_cache.path() + QStringLiteral("/pwned")));
    }

    void noCachedSearch()
    {
        const Completion completion =
            complete(QStringLiteral("scoutrel-cli verify "), m_cache.path() + QStringLiteral("/none"));
        QVERIFY2(completion.ran, qPrintable(completion.errors));
        QCOMPARE(completion.replies, QString());
        QVERIFY2(completion.errors.isEmpty(), qPrintable(completion.errors));
    }

    void optionsAreTheCommandsOwn_data()
    {
        QTest::addColumn<QString>("command");
        for (const QString &command : cliCommands())
            QTest::newRow(qPrintable(command)) << command;
    }
    // Testing-only options are left out, so they never crowd an installer's screen.
    void optionsAreTheCommandsOwn()
    {
        QFETCH(QString, command);
        const QString help = run(cli(), {command, QStringLiteral("--help")});
        QVERIFY(!help.isEmpty());
        const Completion completion =
            complete(QStringLiteral("scoutrel-cli %1 --").arg(command), m_cache.path());
        QVERIFY2(completion.ran, qPrintable(completion.errors));
        QCOMPARE(completion.replies, sorted(helpOptions(help) - testingOnlyOptions(help)));
    }
};

QTEST_GUILESS_MAIN(TestBashCompletion)
#include "test_bash_completion.moc"
