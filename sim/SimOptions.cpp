/*
 * Turns the command line into Options, or into a text to print instead. The options are declared
 * and parsed first; help and version are answered next, and then each value is read, checked
 * against its range and stored. The first failing stage ends the work, so a returned Options has
 * passed every check here. The function itself prints nothing and does not end the program, which
 * leaves both to its caller.
 */
#include "SimOptions.h"

#include "SimBytes.h"

#include <QCommandLineParser>

#include <ScoutrelVersion.h>
#include <limits>

namespace scoutrel::sim {

// Without a result, message holds the text to show, and helpAsked tells whether it is an answer to
// help or version (true) or an error (false). On success message is left as it was.
std::optional<Options> parseOptions(const QStringList &arguments, QString *message, bool *helpAsked)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated network video recorders answering search and configuration requests on UDP, "
        "with their HTTP(S) configuration interface and a cloud portal."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the version."));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("JSON file of recorders."),
                                    QStringLiteral("FILE"));
    // The default in a help text is plain text, not tied to the fallback passed to whole() below,
    // so a new default has to be changed in both places. The same goes for the apply delay.
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("UDP port (62976)."),
                                  QStringLiteral("PORT"));
    const QCommandLineOption replyDelay(QStringLiteral("reply-delay-ms"),
                                        QStringLiteral("Delay before every reply."),
                                        QStringLiteral("N"));
    const QCommandLineOption drop(
        QStringLiteral("drop-fraction"),
        QStringLiteral("Fraction of requests each recorder drops (0 to 1)."), QStringLiteral("F"));
    const QCommandLineOption duplicate(QStringLiteral("duplicate-replies"),
                                       QStringLiteral("Send every reply twice."));
    const QCommandLineOption skip(
        QStringLiteral("skip-searches"),
        QStringLiteral("Ignore the first N search requests of each form."), QStringLiteral("N"));
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("Fault of configuration answers: silent, twice, stray-first, retcode:N, "
                       "silent:N (the first N requests unanswered), settings-lost or "
                       "settings-cut (new LAN settings taken, their answer lost or cut short)."),
        QStringLiteral("FAULT"));
    const QCommandLineOption applyDelay(
        QStringLiteral("apply-delay-ms"),
        QStringLiteral("Delay between answering and taking new LAN settings (2000)."),
        QStringLiteral("N"));
    const QCommandLineOption run(QStringLiteral("run-seconds"),
                                 QStringLiteral("Stop by itself after S seconds (600)."),
                                 QStringLiteral("S"));
    const QCommandLineOption log(
        QStringLiteral("log"),
        QStringLiteral("Write one JSON line per received datagram and HTTP request."),
        QStringLiteral("FILE"));
    const QCommandLineOption state(
        QStringLiteral("state"),
        QStringLiteral("Keep the recorders' accounts and LAN settings in FILE as they change, "
                       "and start from it when it exists, so a restart keeps them."),
        QStringLiteral("FILE"));
    const QCommandLineOption generate(QStringLiteral("generate"),
                                      QStringLiteral("Serve N more made-up recorders."),
                                      QStringLiteral("N"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the drop choice."), QStringLiteral("N"));
    const QCommandLineOption noHttp(
        QStringLiteral("no-http"),
        QStringLiteral("Serve UDP alone: no HTTP or HTTPS interface and no portal."));
    const QCommandLineOption listen(
        QStringLiteral("listen-address"),
        QStringLiteral("Bind the UDP socket to the IPv4 address A alone, instead of every "
                       "address; it then answers requests sent to A, not broadcasts. Outside "
                       "the test network namespace the simulator answers only on a loopback "
                       "address given here."),
        QStringLiteral("A"));
    const QCommandLineOption strict(
        QStringLiteral("strict-v15"),
        QStringLiteral("Version 1.5 recorders take only version 1.5 configuration requests and "
                       "ignore the version 1 form (the tests run so)."));
    // An option has to be in this list to be recognised; one that is only declared above would be
    // reported as unknown.
    parser.addOptions({help, version, config, port, replyDelay, drop, duplicate, skip, fault,
                       applyDelay, run, log, state, generate, seed, noHttp, listen, strict});

    // For errors in the make-up of the command line, where the help text is useful. Errors in a
    // single value set message themselves and leave the help out.
    auto refuse = [&](const QString &why) -> std::optional<Options> {
        *message = why + QLatin1Char('\n') + parser.helpText();
        return std::nullopt;
    };
    *helpAsked = false;
    // parse() reports an error back, where process() would print it and exit. It takes the first
    // argument as the program's name, so the list must start with that.
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    // Comes before the values are checked, so --help with --port abc still shows the help. An
    // unknown option is refused earlier, even next to --help.
    if (parser.isSet(help)) {
        *helpAsked = true;
        *message = parser.helpText();
        return std::nullopt;
    }
    // Sets helpAsked too: the flag means that the text was asked for, not that it is the help.
    if (parser.isSet(version)) {
        *helpAsked = true;
        *message = QStringLiteral("scoutrel-sim " SCOUTREL_VERSION);
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(
            QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    Options o;
    // Reads a whole number within min and max, both included, or gives the fallback when the
    // option is absent. A bad value clears ok but is still returned, so the caller must test ok
    // before using any result. With several bad values the last one's message stands, as each
    // overwrites the one before.
    auto whole = [&](const QCommandLineOption &option, qint64 min, qint64 max, qint64 fallback,
                     bool *ok) {
        if (!parser.isSet(option))
            return fallback;
        bool parsed = false;
        const qint64 value = parser.value(option).toLongLong(&parsed);
        if (!parsed || value < min || value > max) {
            *ok = false;
            *message = QStringLiteral("--%1 must be a whole number from %2 to %3")
                           .arg(option.names().first())
                           .arg(min)
                           .arg(max);
        }
        return value;
    };
    // Shared by all the calls below; they only ever clear it, so one test after the last is
    // enough.
    bool ok = true;
    o.configFile = parser.value(config);
    // The cast may wrap a refused value: 70000 becomes 4464 here, but whole() has cleared ok and
    // the result is dropped below.
    o.port = quint16(whole(port, 0, 65535, kDefaultPort, &ok));
    o.replyDelayMs = int(whole(replyDelay, 0, 3600000, 0, &ok));
    o.skipSearches = int(whole(skip, 0, 1000000, 0, &ok));
    o.applyDelayMs = int(whole(applyDelay, 0, 3600000, 2000, &ok));
    o.generate = int(whole(generate, 0, 60000, 0, &ok));
    // The value is read as a signed number, so the upper half of the quint64 range cannot be
    // given.
    o.seed = quint64(whole(seed, 0, std::numeric_limits<qint64>::max(), 1, &ok));
    if (!ok)
        return std::nullopt;
    o.duplicateReplies = parser.isSet(duplicate);
    o.http = !parser.isSet(noHttp);
    o.strictV15 = parser.isSet(strict);
    o.logFile = parser.value(log);
    o.stateFile = parser.value(state);
    if (parser.isSet(listen)) {
        // Text that is no IPv4 address is refused here. Without the option listenAddress stays
        // empty, which refusalHere takes as no address given.
        const std::optional<QByteArray> address = quadFromText(parser.value(listen));
        if (!address) {
            *message = QStringLiteral("--listen-address takes an IPv4 address such as 127.0.0.1");
            return std::nullopt;
        }
        o.listenAddress = *address;
    }
    // Fractions are read here because whole() takes only integers. Without the option the field
    // keeps its initial value from Options, as runSeconds does below.
    if (parser.isSet(drop)) {
        bool parsed = false;
        o.dropFraction = parser.value(drop).toDouble(&parsed);
        // Written as a negated range so that "nan" is refused too: each comparison with it is
        // false, whereas a test for below 0 or above 1 would let it pass.
        if (!parsed || !(o.dropFraction >= 0.0 && o.dropFraction <= 1.0)) {
            *message = QStringLiteral("--drop-fraction must be a number from 0 to 1");
            return std::nullopt;
        }
    }
    if (parser.isSet(run)) {
        bool parsed = false;
        o.runSeconds = parser.value(run).toDouble(&parsed);
        // Zero is refused and 0.5 accepted; the upper end, 86400 seconds, is one day. The negation
        // again catches "nan".
        if (!parsed || !(o.runSeconds > 0.0 && o.runSeconds <= 86400.0)) {
            *message = QStringLiteral("--run-seconds must be a number above 0 and at most 86400");
            return std::nullopt;
        }
    }
    if (parser.isSet(fault)) {
        QString why;
        // The reason comes from parseFault and is passed on without the help text.
        o.fault = parseFault(parser.value(fault), &why);
        if (!o.fault) {
            *message = why;
            return std::nullopt;
        }
    }
    // At least one source of recorders is needed, and both may be given together. --generate 0
    // without a file counts as none. Being last, this is reported only when every given value was
    // valid.
    if (o.configFile.isEmpty() && o.generate == 0)
        return refuse(QStringLiteral("--config FILE or --generate N is needed"));
    return o;
}

} // namespace scoutrel::sim
