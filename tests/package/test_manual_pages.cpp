// The manual pages against the programs as they are: every command, option and exit code that
// a program's --help names is in its page, and the page names none that the program lacks.
#include "CliHelp.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

using namespace scoutrel::test;

// A manual page's source, read by its headings: ".SH NAME" and ".SS name" open sections.
struct Page {
    QStringList headings;
    QHash<QString, QString> sections; // heading -> text, escapes undone, one line per request

    static Page read(const QString &name)
    {
        Page page;
        QFile file(QStringLiteral(SCOUTREL_MAN_DIR "/") + name);
        if (!file.open(QIODevice::ReadOnly))
            return page;
        static const QRegularExpression fonts(QStringLiteral("\\\\f[BIRP]"));
        QString current;
        for (QString line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            line.replace(QStringLiteral("\\-"), QStringLiteral("-")).remove(fonts);
            if (line.startsWith(QStringLiteral(".SH ")) ||
                line.startsWith(QStringLiteral(".SS "))) {
                current = line.mid(4).remove(u'"');
                page.headings << current;
                continue;
            }
            page.sections[current] += line + u'\n';
        }
        return page;
    }

    // The options a section describes: those in the tag line of each .TP item.
    Names options(const QString &heading) const
    {
        Names names;
        const QStringList lines = sections.value(heading).split(u'\n');
        static const QRegularExpression option(QStringLiteral("(?<![\\w-])(--[a-z0-9-]+)"));
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            if (lines.at(i) != QLatin1String(".TP"))
                continue;
            for (auto it = option.globalMatch(lines.at(i + 1)); it.hasNext();)
                names.insert(it.next().captured(1));
        }
        return names;
    }

    // The text as a reader sees it, near enough to find a paragraph in: requests dropped.
    QString prose(const QString &heading) const
    {
        QString text;
        for (const QString &line : sections.value(heading).split(u'\n')) {
            if (line == QLatin1String(".PP"))
                text += QStringLiteral("\n\n");
            else if (line.startsWith(u'.'))
                text += line.section(u' ', 1).remove(u'"') + u' ';
            else
                text += line + u' ';
        }
        return text;
    }
};

} // namespace

class TestManualPages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(cli()), "SCOUTREL_CLI is not built");
        QVERIFY2(QFile::exists(qEnvironmentVariable("SCOUTREL_SIM")), "SCOUTREL_SIM is not built");
    }

    void cliCommandsHaveTheirSections()
    {
        const QStringList commands = cliCommands();
        QVERIFY(commands.size() > 10);
        const Page page = Page::read(QStringLiteral("scoutrel-cli.1"));
        const QStringList headings = page.headings;
        const QStringList sections =
            headings.mid(headings.indexOf(QStringLiteral("COMMANDS")) + 1,
                         headings.indexOf(QStringLiteral("HTTP COMMANDS")) -
                             headings.indexOf(QStringLiteral("COMMANDS")) - 1);
        QCOMPARE(sections, commands);
    }

    void cliOptionsAndExitCodes_data()
    {
        QTest::addColumn<QString>("command");
        for (const QString &command : cliCommands())
            QTest::newRow(qPrintable(command)) << command;
    }
    // Options shared by several commands are described once, under HTTP COMMANDS or COMMON
    // OPTIONS; a command's own section describes only options it takes.
    void cliOptionsAndExitCodes()
    {
        QFETCH(QString, command);
        const QString help = run(cli(), {command, QStringLiteral("--help")});
        QVERIFY(!help.isEmpty());
        const Page page = Page::read(QStringLiteral("scoutrel-cli.1"));
        const Names own = page.options(command);
        const Names described = own + page.options(QStringLiteral("HTTP COMMANDS")) +
                                page.options(QStringLiteral("COMMON OPTIONS"));
        const Names taken = helpOptions(help);
        QVERIFY2((taken - described).isEmpty(),
                 qPrintable(QStringLiteral("not in the page: ") + sorted(taken - described)));
        QVERIFY2((own - taken).isEmpty(),
                 qPrintable(QStringLiteral("not taken: ") + sorted(own - taken)));

        // The codes the command names, each with the one text the program gives it.
        const Names documented = exitCodes(page.prose(command), QStringLiteral("Exit status:"));
        const QMap<QString, QString> given = helpExitCodes(help);
        QCOMPARE(sorted(documented), sorted(keys(given)));
        const QMap<QString, QString> all = helpExitCodes(run(cli(), {QStringLiteral("--help")}));
        for (auto it = given.cbegin(); it != given.cend(); ++it)
            QCOMPARE(it.value(), all.value(it.key()));
    }

    // Every code with the program's own text for it: ".TP", ".B N", the text on one line.
    void cliExitStatusSection()
    {
        const Page page = Page::read(QStringLiteral("scoutrel-cli.1"));
        QMap<QString, QString> listed;
        const QStringList lines = page.sections.value(QStringLiteral("EXIT STATUS")).split(u'\n');
        for (qsizetype i = 0; i + 2 < lines.size(); ++i) {
            if (lines.at(i) == QLatin1String(".TP"))
                listed.insert(lines.at(i + 1).section(u' ', 1), lines.at(i + 2));
        }
        const QMap<QString, QString> help = helpExitCodes(run(cli(), {QStringLiteral("--help")}));
        QVERIFY(help.size() >= 8);
        QCOMPARE(listed, help);
    }

    // check alone ends as monitoring plugins do: its help, its section, the top-level help and
    // EXIT STATUS give the same four codes.
    void checkEndsAsAMonitoringPlugin()
    {
        const QString help = run(cli(), {QStringLiteral("check"), QStringLiteral("--help")});
        const QString block = help.section(QStringLiteral("Exit codes (as monitoring plugins"), 1)
                                  .section(QStringLiteral("\n\n"), 0, 0);
        QStringList codes;
        static const QRegularExpression line(QStringLiteral("^  (\\d) +([A-Z]+): "),
                                             QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(block); it.hasNext();) {
            const auto match = it.next();
            codes << match.captured(1) + u' ' + match.captured(2);
        }
        const QStringList plugin{QStringLiteral("0 OK"), QStringLiteral("1 WARNING"),
                                 QStringLiteral("2 CRITICAL"), QStringLiteral("3 UNKNOWN")};
        QCOMPARE(codes, plugin);
        QVERIFY2(helpExitCodes(help).isEmpty(), "check gives no code of the common table");
        const Page page = Page::read(QStringLiteral("scoutrel-cli.1"));
        const QString top = run(cli(), {QStringLiteral("--help")});
        for (const QString &code : plugin) {
            QVERIFY2(page.prose(QStringLiteral("check")).contains(code), qPrintable(code));
            QVERIFY2(page.prose(QStringLiteral("EXIT STATUS")).contains(code), qPrintable(code));
            QVERIFY2(top.contains(code), qPrintable(code));
        }
    }

    // Each usage line names the program as it is installed, whatever path started it.
    void cliUsageLines_nameTheProgram()
    {
        for (const QString &command : cliCommands()) {
            const QString help = run(cli(), {command, QStringLiteral("--help")});
            QVERIFY2(
                help.startsWith(QStringLiteral("Usage: scoutrel-cli %1 [options]").arg(command)),
                qPrintable(help.section(u'\n', 0, 0)));
        }
    }

    void programOptions_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("page");
        QTest::newRow("scoutrel") << QStringLiteral(SCOUTREL_WINDOW)
                                  << QStringLiteral("scoutrel.1");
        QTest::newRow("scoutrel-sim")
            << qEnvironmentVariable("SCOUTREL_SIM") << QStringLiteral("scoutrel-sim.1");
    }
    void programOptions()
    {
        QFETCH(QString, program);
        QFETCH(QString, page);
        const QString help = run(program, {QStringLiteral("--help")});
        QVERIFY(!help.isEmpty());
        QCOMPARE(sorted(Page::read(page).options(QStringLiteral("OPTIONS"))),
                 sorted(helpOptions(help)));
    }
};

QTEST_GUILESS_MAIN(TestManualPages)
#include "test_manual_pages.moc"
