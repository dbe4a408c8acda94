#include "CommandHelp.h"

#include <QCoreApplication>

namespace scoutrel::cli {

QString commandHelp(const QCommandLineParser &parser, const QString &name)
{
    const QString text = parser.helpText();
    const qsizetype lineEnd = text.indexOf(u'\n');
    const QString usage = text.left(lineEnd);
    // Qt names the program by argv[0], which is a path when started as build/cli/scoutrel-cli.
    const QString prefix = QStringLiteral("Usage: ") + QCoreApplication::arguments().value(0);
    if (lineEnd < 0 || !usage.startsWith(prefix))
        return text;
    return QStringLiteral("Usage: scoutrel-cli ") + name + usage.mid(prefix.size()) +
           text.mid(lineEnd);
}

} // namespace scoutrel::cli
