// The bash and zsh completions of scoutrel-cli, run as an interactive shell runs them (bash with
// bash-completion, zsh with compinit on a pseudo-terminal): commands, each command's options as
// its --help names them, option values, and the MACs of the last search where a command takes
// a MAC.
#include "CliHelp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

using namespace scoutrel::test;

// Loads bash-completion and the script, then calls the function registered for scoutrel-cli
// with the words of the line, one reply per output line.
const char kBashDriver[] = R"(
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
    QString replies; // sorted, apart by spaces
    QString errors;
};

// Runs the shell's completion at the end of `line` with the cache folder `cacheHome`; the
// shell runs in the folder above it, where a file must never be made.
Completion complete(const QString &shell, const QString &line, const QString &cacheHome)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QFileInfo(cacheHome).path());
    if (shell == QLatin1String("bash"))
        process.start(QStringLiteral("bash"),
                      QStringList{QStringLiteral("-c"), QString::fromLatin1(kBashDriver),
                                  QStringLiteral("driver"),
                                  QStringLiteral(SCOUTREL_COMPLETION_DIR "/scoutrel-cli.bash"),
                                  line} +
                          readlineWords(line));
    else
        process.start(QStringLiteral("zsh"),
                      {QStringLiteral("-f"), QStringLiteral(SCOUTREL_ZSH_CAPTURE),
                       QStringLiteral(SCOUTREL_COMPLETION_DIR), line});
    Completion result;
    result.ran = process.waitForFinished(20000) && process.exitCode() == 0;
    QStringList replies =
        QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    replies.sort();
    result.replies = replies.join(u' ');
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

const QStringList kShells = {QStringLiteral("bash"), QStringLiteral("zsh")};

// Expected replies: some options and nothing else (the options themselves are another test's).
const QString kOptionsOnly = QStringLiteral("(options only)");

bool onlyOptions(const QString &replies)
{
    const QStringList words = replies.split(u' ', Qt::SkipEmptyParts);
    return !words.isEmpty() && std::all_of(words.cbegin(), words.cend(),
                                           [](const QString &w) { return w.startsWith(u'-'); });
}

} // namespace

class TestShellCompletion : public QObject {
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

    // Where the shells differ, by their own ways: zsh offers options only once a '-' is typed or
    // where no other word may come, and bash completes a MAC only after its last colon (the
    // part before it is a word of its own).
    void lines_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("replies");
        const QString macs = QStringLiteral("00:11:22:33:44:55 00:1b:2c:3d:4e:5f");
        const QString commands = QStringLiteral(
            "apply-plan camera-add camera-del cameras check cloud-account cloud-enable "
            "cloud-register cloud-status default-check disks format note portal-info report search "
            "set-account set-lan trust verify watch");
        struct Case {
            const char *name;
            QString line;
            QString bash;
            QString zsh;
        };
        const Case cases[] = {
            {"commands", QStringLiteral("scoutrel-cli "),
             QStringLiteral("--help --version ") + commands, commands},
            {"options before a command", QStringLiteral("scoutrel-cli --"),
             QStringLiteral("--help --version"), QStringLiteral("--help --version")},
            {"command begun", QStringLiteral("scoutrel-cli se"),
             QStringLiteral("search set-account set-lan"),
             QStringLiteral("search set-account set-lan")},
            {"search takes no MAC", QStringLiteral("scoutrel-cli search "), QString(),
             kOptionsOnly},
            {"watch takes no MAC", QStringLiteral("scoutrel-cli watch --json "), QString(),
             kOptionsOnly},
            {"a note's MAC", QStringLiteral("scoutrel-cli note "), macs, macs},
            // Free text: nothing to offer, least of all a MAC.
            {"a note's text is no MAC", QStringLiteral("scoutrel-cli note 00:11:22:33:44:55 "),
             QString(), QString()},
            {"a MAC", QStringLiteral("scoutrel-cli verify "), macs, macs},
            {"a MAC begun", QStringLiteral("scoutrel-cli verify 00:11:2"),
             QStringLiteral("22:33:44:55"), QStringLiteral("00:11:22:33:44:55")},
            {"one MAC only", QStringLiteral("scoutrel-cli verify 00:11:22:33:44:55 "), QString(),
             kOptionsOnly},
            {"option value", QStringLiteral("scoutrel-cli set-lan --ip "), QString(), QString()},
            {"after an option value", QStringLiteral("scoutrel-cli set-lan --user admin "), macs,
             macs},
            {"after a testing option's value",
             QStringLiteral("scoutrel-cli verify --time-scale-ms-per-second 20 "), macs, macs},
            {"disk slots", QStringLiteral("scoutrel-cli format --disk "), QStringLiteral("1 2"),
             QStringLiteral("1 2")},
            {"an interface", QStringLiteral("scoutrel-cli disks --interface lo"),
             QStringLiteral("lo"), QStringLiteral("lo")},
            {"many MACs", QStringLiteral("scoutrel-cli cloud-status 00:11:22:33:44:55 "), macs,
             macs},
            {"trust's MAC after an option", QStringLiteral("scoutrel-cli trust --forget "), macs,
             macs},
            {"many MACs to check", QStringLiteral("scoutrel-cli default-check 00:11:22:33:44:55 "),
             macs, macs},
            {"a plan file", QStringLiteral("scoutrel-cli apply-plan "), QStringLiteral("with"),
             QStringLiteral("with")},
            {"one plan only", QStringLiteral("scoutrel-cli apply-plan plan.csv "), QString(),
             kOptionsOnly},
            {"unknown command", QStringLiteral("scoutrel-cli find "), QString(), QString()},
        };
        for (const Case &c : cases) {
            QTest::addRow("bash: %s", c.name) << QStringLiteral("bash") << c.line << c.bash;
            QTest::addRow("zsh: %s", c.name) << QStringLiteral("zsh") << c.line << c.zsh;
        }
    }
    void lines()
    {
        QFETCH(QString, shell);
        QFETCH(QString, line);
        QFETCH(QString, replies);
        const Completion completion =
            complete(shell, line, m_cache.path() + QStringLiteral("/with"));
        QVERIFY2(completion.ran, qPrintable(completion.errors));
        if (replies == kOptionsOnly)
            QVERIFY2(onlyOptions(completion.replies), qPrintable(completion.replies));
        else
            QCOMPARE(completion.replies, replies);
        QVERIFY2(completion.errors.isEmpty(), qPrintable(completion.errors));
        // compgen expands its word list: a cached line must never reach it unchecked.
        QVERIFY(!QFile::exists(m_cache.path() + QStringLiteral("/pwned")));
    }

    void noCachedSearch_data()
    {
        QTest::addColumn<QString>("shell");
        for (const QString &shell : kShells)
            QTest::newRow(qPrintable(shell)) << shell;
    }
    void noCachedSearch()
    {
        QFETCH(QString, shell);
        const Completion completion = complete(shell, QStringLiteral("scoutrel-cli verify "),
                                               m_cache.path() + QStringLiteral("/none"));
        QVERIFY2(completion.ran, qPrintable(completion.errors));
        QCOMPARE(completion.replies, QString());
        QVERIFY2(completion.errors.isEmpty(), qPrintable(completion.errors));
    }

    void optionsAreTheCommandsOwn_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("command");
        for (const QString &shell : kShells) {
            for (const QString &command : cliCommands())
                QTest::addRow("%s: %s", qPrintable(shell), qPrintable(command)) << shell << command;
        }
    }
    // Testing-only options are left out, so they never crowd an installer's screen.
    void optionsAreTheCommandsOwn()
    {
        QFETCH(QString, shell);
        QFETCH(QString, command);
        const QString help = run(cli(), {command, QStringLiteral("--help")});
        QVERIFY(!help.isEmpty());
        const Completion completion =
            complete(shell, QStringLiteral("scoutrel-cli %1 --").arg(command), m_cache.path());
        QVERIFY2(completion.ran, qPrintable(completion.errors));
        QCOMPARE(completion.replies, sorted(helpOptions(help) - testingOnlyOptions(help)));
    }
};

QTEST_GUILESS_MAIN(TestShellCompletion)
#include "test_shell_completion.moc"
