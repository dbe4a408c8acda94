// scoutrel-cli trust: the recorders' certificates pinned in the trust file.
#include "CommandFrame.h"
#include "Subcommand.h"
#include "http/CertificatePins.h"

#include <QCommandLineParser>
#include <QTextStream>

namespace scoutrel::cli {

namespace {

// One pin per line: key, fingerprint and, when the pin has a valid time, the date it was made.
QString pinText(const http::CertificatePin &pin)
{
    QString text = pin.key + QStringLiteral("  ") + http::fingerprintText(pin.sha256);
    if (pin.pinnedAt.isValid())
        text += QStringLiteral("  pinned ") + pin.pinnedAt.toString(Qt::ISODate);
    return text;
}

} // namespace

int runTrust(const QStringList &arguments)
{
    // Made before the frame because the help text names the file it uses.
    http::CertificatePins pins;
    CommandFrame frame(
        QStringLiteral("trust"),
        QStringLiteral(
            "Shows the HTTPS certificate pinned for the recorder with the MAC address MAC (all "
            "pins\nwhen no MAC is given), or forgets it with --forget. A recorder's certificate "
            "is pinned\nthe first time a command talks to it over HTTPS; a later certificate "
            "that differs is\nrefused until the old one is forgotten, which is right only when "
            "the recorder was reset\nor its certificate replaced on purpose. Nothing is sent on "
            "the network.\n\nThe trust file: ") +
            pins.filePath() +
            QStringLiteral("\n\nThe exit code is 1 when no certificate is pinned for MAC, 2 when "
                           "the trust file could\nnot be written.\n"),
        CommandFrame::OptionalMac, {kExitOk, kExitNotFound, kExitFailed, kExitUsage});
    frame.macHelp = QStringLiteral("The recorder's MAC address, aa:bb:cc:dd:ee:ff.");
    const QCommandLineOption forget(QStringLiteral("forget"),
                                    QStringLiteral("Forget the pinned certificate of MAC."));
    frame.parser.addOption(forget);
    if (const auto code = frame.parse(arguments))
        return *code;
    QTextStream err(stderr);
    QTextStream out(stdout);
    // Tested before the listing branch, so --forget without a MAC is a usage error and neither
    // lists the pins nor forgets them all.
    if (!frame.hasMac() && frame.parser.isSet(forget))
        return frame.usage(QStringLiteral("give one MAC address to forget"));
    if (!frame.hasMac()) {
        const QList<http::CertificatePin> all = pins.allPins();
        for (const http::CertificatePin &pin : all)
            out << pinText(pin) << '\n';
        // Goes to standard error, so a script reading the list gets empty output. An empty list is
        // still a success.
        if (all.isEmpty())
            err << frame.command() << ": no certificate is pinned yet (" << pins.filePath()
                << ")\n";
        return kExitOk;
    }
    const QStringList positional{frame.macText()};
    const QCommandLineParser &parser = frame.parser;
    // Brings the MAC to the spelling used for lookup: AA-BB-CC-DD-EE-FF becomes aa:bb:cc:dd:ee:ff.
    // The same key serves pinFor and forget, so what is shown is what is removed.
    const QString key = positional.first().toLower().replace(u'-', u':');
    const std::optional<http::CertificatePin> pin = pins.pinFor(key);
    // Applies with --forget as well: forgetting a MAC that has no pin ends with kExitNotFound, not
    // success. Below this line the pin can be dereferenced.
    if (!pin)
        return frame.fail(kExitNotFound, QStringLiteral("no certificate is pinned for ") + key);
    if (!parser.isSet(forget)) {
        out << pinText(*pin) << '\n';
        return kExitOk;
    }
    QString why;
    // On failure forget explains itself in why, and that text is shown as it is with kExitFailed.
    if (!pins.forget(key, &why))
        return frame.fail(kExitFailed, why);
    // pin is a value of its own, not a view into the store, so the old fingerprint can still be
    // printed after the entry is gone.
    out << "Forgot the certificate pinned for " << key << " (" << http::fingerprintText(pin->sha256)
        << "); the next HTTPS contact pins the one it meets.\n";
    return kExitOk;
}

} // namespace scoutrel::cli
