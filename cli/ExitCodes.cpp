/*
 * Holds one table of exit codes and texts, from which both the help of single commands and the
 * full list are built; the monitoring codes have a fixed text of their own.
 */
#include "ExitCodes.h"

namespace scoutrel::cli {

namespace {

struct CodeText {
    ExitCode code;
    const char *text;
};

// The row order is the order in which allExitCodesHelp() lists the codes. A new ExitCode needs a
// row here, or its help line carries a number and no text.
constexpr CodeText kTexts[] = {
    {kExitOk, "done"},
    {kExitNotFound,
     "not found: no recorder with that MAC (or none at all), or no pin or note for it"},
    {kExitFailed, "failed: a network, TLS or certificate failure, or no usable answer"},
    {kExitRefused, "refused: user name, password or settings refused, or the portal said no"},
    {kExitNotOffered, "not offered: the recorder does not offer this command (HTTP 404)"},
    {kExitNothingDone,
     "nothing done: nothing to act on, a plan refused, or the question not answered yes"},
    {kExitBusy, "busy: another change of this recorder is running"},
    {kExitUsage, "usage error: a wrong command line or an invalid address"},
};

} // namespace

QString exitCodeText(ExitCode code)
{
    for (const CodeText &entry : kTexts) {
        if (entry.code == code)
            return QString::fromLatin1(entry.text);
    }
    return QString();
}

QString exitCodesHelp(const QList<ExitCode> &codes)
{
    QString text = QStringLiteral("Exit codes:\n");
    // The field width of -4 pads the number on the right, so 0 and 64 both take four columns and
    // the texts line up.
    for (const ExitCode code : codes)
        text += QStringLiteral("  %1%2\n").arg(int(code), -4).arg(exitCodeText(code));
    return text;
}

QString monitoringExitCodesHelp()
{
    return QStringLiteral(
        "Exit codes (as monitoring plugins give them, for Nagios, Icinga and Zabbix):\n"
        "  0   OK: every recorder found, on its planned settings\n"
        "  1   WARNING: more missing than --warning allows, or found off its plan\n"
        "  2   CRITICAL: more missing than --critical allows\n"
        "  3   UNKNOWN: the file or the command line is wrong, or the search "
        "failed\n");
}

QString allExitCodesHelp()
{
    QList<ExitCode> codes;
    for (const CodeText &entry : kTexts)
        codes.append(entry.code);
    return exitCodesHelp(codes) +
           QStringLiteral("\nscoutrel-cli check ends as monitoring plugins do: 0 OK, 1 WARNING, 2 "
                          "CRITICAL, 3 UNKNOWN.\n");
}

} // namespace scoutrel::cli
