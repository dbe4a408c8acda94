// scoutrel-cli trust: the recorders' certificates pinned in the trust file.
#include "CommandHelp.h"
#include "ConfigCommandSupport.h"
#include "Subcommand.h"

#include "http/CertificatePins.h"

#include <QCommandLineParser>
#include <QTextStream>

namespace scoutrel::cli {

namespace {

QString pinText(const http::CertificatePin &pin)
{
    QString text = pin.key + QStringLiteral("  ") + http::fingerprintText(pin.sha256);
    if (pin.pinnedAt.isValid())
        text += QStringLiteral("  pinned ") + pin.pinnedAt.toString(Qt::ISODate);
    return text;
}

}  // namespace

int runTrust(const QStringList &arguments)
{
    const QString command = QStringLiteral("scoutrel-cli trust");
    http::CertificatePins pins;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Shows the HTTPS certificate pinned for the recorder with the MAC address MAC (all "
            "pins\nwhen no MAC is given), or forgets it with --forget. A recorder's certificate "
            "is pinned\nthe first time a command talks to it over HTTPS; a later certificate "
            "that differs is\nrefused until the old one is forgotten, which is right only when "
            "the recorder was reset\nor its certificate replaced on purpose. Nothing is sent on "
            "the network.\n\nThe trust file: ") +
        pins.filePath() +
        QStringLiteral("\n\nThe exit code is 1 when no certificate is pinned for MAC, 2 when the "
                       "trust file could\nnot be written.\n\n") +
        exitCodesHelp({kExitOk, kExitNotFound, kExitFailed, kExitUsage}));
    parser.addPositionalArgument(QStringLiteral("MAC"),
                                 QStringLiteral("The recorder's MAC address, aa:bb:cc:dd:ee:ff."),
                                 QStringLiteral("[MAC]"));
    const QCommandLineOption forget(QStringLiteral("forget"),
                                    QStringLiteral("Forget the pinned certificate of MAC."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    parser.addOptions({forget, help});
    QTextStream err(stderr);
    QTextStream out(stdout);
    if (!parser.parse(arguments)) {
        err << command << ": " << parser.errorText() << "\nRun '" << command
            << " --help' for the options.\n";
        return kExitUsage;
    }
    if (parser.isSet(help)) {
        out << commandHelp(parser, QStringLiteral("trust"));
        return kExitOk;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1 || (positional.isEmpty() && parser.isSet(forget))) {
        err << command << ": give one MAC address" << (parser.isSet(forget) ? " to forget" : "")
            << '\n';
        return kExitUsage;
    }
    if (positional.isEmpty()) {
        const QList<http::CertificatePin> all = pins.allPins();
        for (const http::CertificatePin &pin : all)
            out << pinText(pin) << '\n';
        if (all.isEmpty())
            err << command << ": no certificate is pinned yet (" << pins.filePath() << ")\n";
        return kExitOk;
    }
    const std::optional<std::array<quint8, 6>> mac = parseMac(positional.first());
    if (!mac) {
        err << command << ": '" << positional.first()
            << "' is not a MAC address (aa:bb:cc:dd:ee:ff)\n";
        return kExitUsage;
    }
    const QString key = positional.first().toLower().replace(u'-', u':');
    const std::optional<http::CertificatePin> pin = pins.pinFor(key);
    if (!pin) {
        err << command << ": no certificate is pinned for " << key << '\n';
        return kExitNotFound;
    }
    if (!parser.isSet(forget)) {
        out << pinText(*pin) << '\n';
        return kExitOk;
    }
    QString why;
    if (!pins.forget(key, &why)) {
        err << command << ": " << why << '\n';
        return kExitFailed;
    }
    out << "Forgot the certificate pinned for " << key << " (" << http::fingerprintText(pin->sha256)
        << "); the next HTTPS contact pins the one it meets.\n";
    return kExitOk;
}

}  // namespace scoutrel::cli
