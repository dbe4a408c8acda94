#pragma once

#include <QCommandLineParser>
#include <QString>

namespace scoutrel::cli {

// The parser's help with the usage line as "Usage: scoutrel-cli NAME [options] ...", whatever
// path the program was started by.
QString commandHelp(const QCommandLineParser &parser, const QString &name);

} // namespace scoutrel::cli
