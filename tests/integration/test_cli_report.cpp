// scoutrel-cli report against scoutrel-sim's recorders inside the private test network: the
// HTML page parsed (every recorder there, names escaped, nothing outside it), the CSV rows
// with the formula guard, a recorder that refuses the password reported as not read.
#include "CliRun.h"
#include "Simulator.h"
#include "support/NetnsGuard.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using scoutrel::test::recorder;
using scoutrel::test::Simulator;

namespace {

// Runs the report command on a site of two recorders and checks the files it writes and the errors
// it prints. One simulator, started in initTestCase(), serves all the tests, so none of them may
// change the site. Each test goes through cli(), which adds the shared arguments and returns exit
// code and output as a Run; the HTML and CSV tests then read back the file they named in the
// common folder.
const QString kLobby = QStringLiteral("00:11:22:33:44:55");
const QString kYard = QStringLiteral("00:11:22:33:44:66");
const QString kPassword = QStringLiteral("y&rd=pw");
// Each part tests a different kind of escaping: the leading = is for spreadsheets, the double
// quotes for CSV fields, and the <i> that is never closed for HTML, where it would break the parse
// if it were written raw.
const QString kHostileName = QStringLiteral("=HYPERLINK(\"x\")<i>");

// The -1 stands until a result is filled in, so an empty Run cannot pass for exit code 0.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

QString describe(const Run &run)
{
    // Both texts go into one arg() call, so they are inserted in a single pass. With separate
    // calls, a %3 inside the command's output would be taken for a placeholder.
    return QStringLiteral("exit %1\nout: %2\nerr: %3").arg(run.exitCode).arg(run.out, run.err);
}

// Lobby keeps the default (empty) password; Yard has kPassword, a name a spreadsheet would
// run and a browser would parse, and a camera.
QJsonObject site()
{
    QJsonObject lobby = recorder(QStringLiteral("Lobby"), QStringLiteral("XRV-2000"), kLobby,
                                 QStringLiteral("10.77.0.50"), QStringLiteral("1"));
    QJsonObject yard = recorder(kHostileName, QStringLiteral("XRV-4000"), kYard,
                                QStringLiteral("10.77.0.51"), QStringLiteral("1.5"));
    yard.insert(QStringLiteral("password"), kPassword);
    // The camera is seen but not added ("isAdded" is 0), which gives the "1 cameras seen, 0 added"
    // expected in the page. Its password is there so that the HTML test can show it stays out of
    // the report.
    yard.insert(QStringLiteral("cameras"),
                QJsonArray{QJsonObject{{QStringLiteral("isAdded"), QStringLiteral("0")},
                                       {QStringLiteral("ip"), QStringLiteral("10.77.1.20")},
                                       {QStringLiteral("mac"), QStringLiteral("aa:bb:cc:00:00:01")},
                                       {QStringLiteral("brand"), QStringLiteral("Acme")},
                                       {QStringLiteral("model"), QStringLiteral("C1")},
                                       {QStringLiteral("user"), QStringLiteral("root")},
                                       {QStringLiteral("password"), QStringLiteral("secret")},
                                       {QStringLiteral("protocol"), QStringLiteral("onvif")},
                                       {QStringLiteral("protocolType"), QStringLiteral("1")}}});
    return QJsonObject{{QStringLiteral("recorders"), QJsonArray{lobby, yard}}};
}

} // namespace

class TestCliReport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        scoutrel::test::requirePrivateNetworkNamespace();
        QVERIFY2(QFile::exists(qEnvironmentVariable("SCOUTREL_CLI")), "SCOUTREL_CLI not set");
        QVERIFY2(QFile::exists(scoutrel::test::simulatorProgram()), "SCOUTREL_SIM not set");
        // Comes after the namespace check, so no simulator is started outside the private network.
        // If it fails, Qt Test skips the remaining tests.
        QVERIFY(m_sim.startDocument(site(), {}));
    }

    void html_everyRecorderThere_namesEscaped_refusalSaid()
    {
        const QString path = m_dir.filePath(QStringLiteral("site.html"));
        // No recorder is named, so the report covers both. The one password fits Yard only, which
        // puts a recorder that was read and one that was not into the same page.
        const Run run = cli({QStringLiteral("--html"), path, QStringLiteral("--password-stdin")},
                            kPassword.toUtf8() + '\n');
        // Lobby refuses the one password given: it is in the report as not read, exit 2.
        QVERIFY2(run.exitCode == 2, qPrintable(describe(run)));
        QVERIFY2(run.err.contains(QStringLiteral(
                     "Lobby (00:11:22:33:44:55) was not read: the recorder refused")),
                 qPrintable(run.err));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray page = file.readAll();
        // The page must stand alone: no scripts, linked style sheets or embedded sources to load.
        QVERIFY(!page.contains("<script") && !page.contains("<link") && !page.contains("src="));
        // The raw name must not occur in the bytes, while the parser below has to give it back
        // unchanged; together the two checks show that it was escaped and not dropped.
        QVERIFY(!page.contains(kHostileName.toUtf8()));
        // An XML parser is stricter than a browser: a tag left open anywhere makes it fail, so the
        // page has to stay well-formed XML.
        QXmlStreamReader reader(page);
        QStringList names;
        QString text;
        while (!reader.atEnd()) {
            reader.readNext();
            // readElementText() consumes the heading up to its end tag, so recorder names land in
            // names and not in text. It also raises an error if it meets a child element, as an
            // unescaped <i> would be.
            if (reader.isStartElement() && reader.name() == u"h2")
                names << reader.readElementText();
            else if (reader.isCharacters())
                text += reader.text();
        }
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        // Sorting makes the check independent of the order in the page; = sorts before L, so the
        // hostile name comes first.
        names.sort();
        QCOMPARE(names, (QStringList{kHostileName, QStringLiteral("Lobby")}));
        QVERIFY(text.contains(
            QStringLiteral("Not read: the recorder refused the user name or password")));
        QVERIFY(text.contains(QStringLiteral("1 cameras seen, 0 added")));
        QVERIFY(text.contains(QStringLiteral("registration off")));
        QVERIFY(!page.contains(kPassword.toUtf8()) && !page.contains("secret"));
    }

    void csv_oneRowPerRecorder_withTheFormulaGuard()
    {
        const QString path = m_dir.filePath(QStringLiteral("site.csv"));
        // Naming Yard's MAC leaves Lobby out. Its refusal therefore plays no part, and the exit
        // code is 0 where the HTML run gives 2.
        const Run run =
            cli({kYard, QStringLiteral("--csv"), path, QStringLiteral("--password-stdin")},
                kPassword.toUtf8() + '\n');
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 3); // the header, one row, the empty piece after the last CR LF
        QVERIFY(lines.at(0).startsWith("name,mac,model,version,ip,dhcp,interface,read,problem,"));
        // The name traced through: an apostrophe goes before the = so that a spreadsheet takes it
        // as text, each inner quote is doubled, and the whole field is put in quotes.
        QVERIFY2(
            lines.at(1).startsWith("\"'=HYPERLINK(\"\"x\"\")<i>\",00:11:22:33:44:66,XRV-4000,1.5,"),
            lines.at(1).constData());
        QVERIFY(lines.at(1).contains(",yes,"));
        QVERIFY(lines.at(1).contains("slot 1: 3815447 capacity"));
    }

    // Covers both ways to miss "exactly one": no output option and two of them.
    void usage_oneFileKindExactly_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("neither") << QStringList{};
        QTest::newRow("both") << QStringList{QStringLiteral("--html"), QStringLiteral("a"),
                                             QStringLiteral("--csv"), QStringLiteral("b")};
    }
    void usage_oneFileKindExactly()
    {
        QFETCH(QStringList, arguments);
        const Run run = cli(arguments);
        QCOMPARE(run.exitCode, 64);
        QVERIFY(run.err.contains(QStringLiteral("--html FILE and --csv FILE")));
    }

private:
    // Puts the command name first and the time scale last, so tests pass only what differs.
    // XDG_DATA_HOME points into the test's folder, which keeps the run away from the user's own
    // data.
    Run cli(const QStringList &arguments, const QByteArray &input = {}) const
    {
        const scoutrel::test::CliRun ran = scoutrel::test::runCli(
            QStringList{QStringLiteral("report")} + arguments +
                QStringList{QStringLiteral("--time-scale-ms-per-second"), QStringLiteral("50")},
            input, 60000, {{QStringLiteral("XDG_DATA_HOME"), m_dir.path()}});
        return {ran.exitCode, QString::fromUtf8(ran.out), QString::fromUtf8(ran.err)};
    }

    // Declared before m_sim, so the folder outlives the simulator. The tests share it, so each has
    // to use its own file name.
    QTemporaryDir m_dir;
    Simulator m_sim;
};

QTEST_MAIN(TestCliReport)
#include "test_cli_report.moc"
