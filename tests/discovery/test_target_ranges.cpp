// The addresses a search of given addresses sends to: what --target reads, and the bound.
#include "discovery/TargetRanges.h"

#include <QHostAddress>
#include <QTest>

using scoutrel::kMaxTargetAddresses;
using scoutrel::TargetRange;

namespace {

// Gives the address as a number in host byte order, so ranges can be built and compared as plain
// integers. Text that QHostAddress can't parse gives 0 without any error, so a typo in a literal
// here shows up only as a wrong comparison later.
quint32 ip(const char *text)
{
    return QHostAddress(QString::fromLatin1(text)).toIPv4Address();
}

} // namespace

// Qt Test runs each private slot as a test, except that parse_data() only supplies the rows for
// parse(), which runs once per row. addresses() has no rows and builds its ranges directly,
// without going through the text parser.
class TestTargetRanges : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        // These names and types must match the QFETCH calls in parse(), and each row must stream
        // its values in this order.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("first"); // empty: refused
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("why"); // part of the reason when refused

        QTest::newRow("one address") << "10.78.0.50"
                                     << "10.78.0.50"
                                     << "10.78.0.50"
                                     << "";
        QTest::newRow("a /32") << "10.78.0.50/32"
                               << "10.78.0.50"
                               << "10.78.0.50"
                               << "";
        // With two addresses there is nothing to trim: taking away the lowest and highest would
        // leave an empty range.
        QTest::newRow("a /31 keeps both") << "10.78.0.50/31"
                                          << "10.78.0.50"
                                          << "10.78.0.51"
                                          << "";
        QTest::newRow("a /30: its two hosts") << "10.78.0.48/30"
                                              << "10.78.0.49"
                                              << "10.78.0.50"
                                              << "";
        QTest::newRow("a /24 without its own and broadcast address") << "10.78.0.0/24"
                                                                     << "10.78.0.1"
                                                                     << "10.78.0.254"
                                                                     << "";
        QTest::newRow("host bits are the network's") << "10.78.0.77/24"
                                                     << "10.78.0.1"
                                                     << "10.78.0.254"
                                                     << "";
        // 4096 addresses less the two at the ends make 4094, which is within the bound of 4096.
        QTest::newRow("a /20 fits") << "10.78.16.0/20"
                                    << "10.78.16.1"
                                    << "10.78.31.254"
                                    << "";
        // Read as octal, 010 would be 8 and 050 would be 40, so this row would give another
        // address.
        QTest::newRow("leading zeros are decimal") << "010.078.000.050"
                                                   << "10.78.0.50"
                                                   << "10.78.0.50"
                                                   << "";
        // Ends are trimmed only from a network; an address given without a prefix stays as it is,
        // even when it ends in 255.
        QTest::newRow("a single address in this computer's broadcast form is kept") << "10.77.0.255"
                                                                                    << "10.77.0.255"
                                                                                    << "10.77.0.255"
                                                                                    << "";

        // Used twice by parse(): as text the reason must contain, and, by its opening words, as
        // the sign that NotAnAddress is expected.
        const QString form = QStringLiteral("is neither an IPv4 address");
        QTest::newRow("empty") << ""
                               << ""
                               << "" << form;
        QTest::newRow("three octets") << "10.78.0"
                                      << ""
                                      << "" << form;
        QTest::newRow("five octets") << "10.78.0.1.2"
                                     << ""
                                     << "" << form;
        QTest::newRow("octet above 255") << "10.78.0.256"
                                         << ""
                                         << "" << form;
        // Leading zeros are accepted only up to three digits, so 050 passes above while 0050 is
        // refused here.
        QTest::newRow("four digits") << "10.78.0.0050"
                                     << ""
                                     << "" << form;
        QTest::newRow("empty octet") << "10..0.1"
                                     << ""
                                     << "" << form;
        QTest::newRow("a trailing dot") << "10.78.0.1."
                                        << ""
                                        << "" << form;
        QTest::newRow("a sign") << "+10.78.0.1"
                                << ""
                                << "" << form;
        QTest::newRow("spaces") << " 10.78.0.1"
                                << ""
                                << "" << form;
        QTest::newRow("a name") << "nvr.local"
                                << ""
                                << "" << form;
        QTest::newRow("hexadecimal") << "0x0a.78.0.1"
                                     << ""
                                     << "" << form;
        // A digit test that accepts any Unicode digit, as QChar::isDigit() does, would let this
        // one through.
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("10.78.0.\xd9\xa1") << ""
                                          << "" << form;
        QTest::newRow("prefix 33") << "10.78.0.0/33"
                                   << ""
                                   << "" << form;
        QTest::newRow("empty prefix") << "10.78.0.0/"
                                      << ""
                                      << "" << form;
        QTest::newRow("two slashes") << "10.78.0.0/24/24"
                                     << ""
                                     << "" << form;
        QTest::newRow("a range") << "10.78.0.1-10.78.0.9"
                                 << ""
                                 << "" << form;
        // 8192 less the two ends is 8190: the count in the message is of addresses that would be
        // sent to, not of the whole block.
        QTest::newRow("a /19 is too large")
            << "10.78.0.0/19"
            << ""
            << ""
            << "holds 8190 addresses; one search sends to at most 4096";
        QTest::newRow("everything") << "0.0.0.0/0"
                                    << ""
                                    << ""
                                    << "holds 4294967294 addresses";
        QTest::newRow("this network") << "0.0.0.9"
                                      << ""
                                      << ""
                                      << "0.0.0.0/8";
        QTest::newRow("the limited broadcast") << "255.255.255.255"
                                               << ""
                                               << ""
                                               << "multicast, reserved or broadcast";
        QTest::newRow("multicast") << "239.255.255.250"
                                   << ""
                                   << ""
                                   << "multicast";
        // Small enough for the bound, so it is refused for where it lies: the check covers
        // networks as well as single addresses.
        QTest::newRow("a multicast network") << "224.0.0.0/24"
                                             << ""
                                             << ""
                                             << "multicast";
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, why);
        QString reason;
        auto problem = scoutrel::TargetProblem::NotAnAddress;
        const std::optional<TargetRange> range =
            scoutrel::parseTargetRange(text, &reason, &problem);
        // An empty first marks a row that must be refused; last is then not looked at.
        if (first.isEmpty()) {
            QVERIFY(!range);
            QVERIFY2(reason.contains(why), qPrintable(reason));
            // The kind of refusal, for the window to word: the reason's own words tell it.
            using P = scoutrel::TargetProblem;
            // The expected kind is derived from the row's why, tested in this order: the form text
            // gives NotAnAddress, a text with "holds" gives TooMany, anything else, such as
            // "multicast", gives Unusable. A new refusal row must word its why to fit.
            QCOMPARE(problem, why.startsWith(QLatin1String("is neither")) ? P::NotAnAddress
                              : why.contains(QLatin1String("holds"))      ? P::TooMany
                                                                          : P::Unusable);
            return;
        }
        // QVERIFY2 returns from the test on failure, so range is dereferenced below only when it
        // holds a value.
        QVERIFY2(range, qPrintable(reason));
        QCOMPARE(QHostAddress(range->first).toString(), first);
        QCOMPARE(QHostAddress(range->last).toString(), last);
    }

    // Each address once, in the order given; at most kMaxTargetAddresses, however they are
    // split over the ranges.
    void addresses()
    {
        QString why;
        const auto some = scoutrel::targetAddresses({{ip("10.78.0.5"), ip("10.78.0.7")},
                                                     {ip("10.77.0.9"), ip("10.77.0.9")},
                                                     {ip("10.78.0.6"), ip("10.78.0.8")}},
                                                    &why);
        QVERIFY2(some, qPrintable(why));
        QCOMPARE(*some, (QList<quint32>{ip("10.78.0.5"), ip("10.78.0.6"), ip("10.78.0.7"),
                                        ip("10.77.0.9"), ip("10.78.0.8")}));

        // 16 blocks of 256 less the two ends: 4094 addresses, two short of the bound.
        const TargetRange slash20{ip("10.78.16.1"), ip("10.78.31.254")};
        const auto whole = scoutrel::targetAddresses(
            {slash20, {ip("10.78.31.254"), ip("10.78.31.254")}, {ip("10.79.0.1"), ip("10.79.0.2")}},
            &why);
        QVERIFY2(whole, qPrintable(why));
        QCOMPARE(whole->size(), kMaxTargetAddresses);
        QCOMPARE(whole->last(), ip("10.79.0.2"));

        // 4094 and 3 make 4097, one too many: the whole call yields no value rather than a list
        // cut off at the bound.
        QVERIFY(!scoutrel::targetAddresses({slash20, {ip("10.79.0.1"), ip("10.79.0.3")}}, &why));
        QVERIFY2(why.contains(QStringLiteral("more than 4096")), qPrintable(why));
    }
};

// Supplies a main() with a QCoreApplication, so no display is needed. The moc include below is
// there because the Q_OBJECT class is defined in a .cpp file, and it must follow the class.
QTEST_GUILESS_MAIN(TestTargetRanges)
#include "test_target_ranges.moc"
