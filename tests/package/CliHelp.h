#pragma once

// What the package tests read from the programs' own --help.
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

namespace scoutrel::test {

using Names = QSet<QString>;

// The program's standard output, or nothing when it failed.
inline QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline QString cli()
{
    return qEnvironmentVariable("SCOUTREL_CLI");
}

// The long options of a --help text, from its option lines.
inline Names helpOptions(const QString &help)
{
    Names names;
    static const QRegularExpression line(QStringLiteral("^  (?:-\\w, )?(--[a-z0-9-]+)"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(help); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

// The numbers of an "Exit status: 0, 1, 2, 64." sentence (a manual page's).
inline Names exitCodes(const QString &text, const QString &label)
{
    Names codes;
    const qsizetype at = text.indexOf(label);
    if (at < 0)
        return codes;
    QString sentence = text.mid(at + label.size());
    sentence = sentence.left(sentence.indexOf(u'.'));
    static const QRegularExpression code(QStringLiteral("\\b(\\d+)\\b"));
    for (auto it = code.globalMatch(sentence); it.hasNext();)
        codes.insert(it.next().captured(1));
    return codes;
}

// The "Exit codes:" list of a --help text: each code with its text, one per line
// ("  0   done") up to the first empty line.
inline QMap<QString, QString> helpExitCodes(const QString &help)
{
    QMap<QString, QString> codes;
    const qsizetype at = help.indexOf(QStringLiteral("Exit codes:\n"));
    if (at < 0)
        return codes;
    static const QRegularExpression line(QStringLiteral("^  (\\d+) +(.+)$"));
    const QString list = help.mid(at).section(QStringLiteral("\n\n"), 0, 0);
    for (const QString &text : list.split(u'\n').mid(1)) {
        const auto match = line.match(text);
        if (match.hasMatch())
            codes.insert(match.captured(1), match.captured(2));
    }
    return codes;
}

inline Names keys(const QMap<QString, QString> &map)
{
    Names names;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        names.insert(it.key());
    return names;
}

// The commands that `scoutrel-cli --help` lists.
inline QStringList cliCommands()
{
    QStringList commands;
    const QString help = run(cli(), {QStringLiteral("--help")});
    const QString list =
        help.section(QStringLiteral("Commands:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    for (const QString &line : list.split(u'\n', Qt::SkipEmptyParts))
        commands << line.trimmed().section(u' ', 0, 0);
    return commands;
}

inline QString sorted(const Names &names)
{
    QStringList list(names.cbegin(), names.cend());
    list.sort();
    return list.join(u' ');
}

// The options whose description says they are for tests alone.
inline Names testingOnlyOptions(const QString &help)
{
    Names names;
    static const QRegularExpression line(
        QStringLiteral("^  (--[a-z0-9-]+)(?: <[^>]+>)?\\s+Testing only"),
        QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(help); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

} // namespace scoutrel::test
