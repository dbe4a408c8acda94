/*
 * Checks the verdict that applyOutcome() gives when a search follows an apply. Each table row
 * states what was sent, whether the request went unanswered and which recorders the search found.
 * The test function turns the first into optional settings, adds the recorder as it was before the
 * change, and compares verdict and index. All replies are built in memory by recorderAt(), so no
 * row depends on another or on a network.
 */
#include "flow/ApplyOutcome.h"

#include <QTest>

#include <cstring>

using namespace scoutrel;

namespace {

// A recorder on a fixed address 10.77.0.<lastOctet>, told apart by the last byte of its MAC.
TKelvaroReply recorderAt(quint8 macEnd, quint8 lastOctet, quint8 dhcp = 0)
{
    // Starts all zero, so two replies differ only in the MAC's last byte, the last octet and the
    // DHCP flag.
    TKelvaroReply r{};
    const quint8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, macEnd};
    std::memcpy(r.mac, mac, 6);
    const quint8 ip[4] = {10, 77, 0, lastOctet};
    std::memcpy(r.ip, ip, 4);
    r.dhcp = dhcp;
    return r;
}

// Nothing leaves the optional settings empty, so there is no address or DHCP flag to compare with.
enum class Sent { Fixed60, Dhcp, Nothing };

} // namespace
// Lets a test data column carry the enum. The macro has to stand at global scope, hence after the
// closed namespace.
Q_DECLARE_METATYPE(Sent)
Q_DECLARE_METATYPE(ApplyOutcome::Kind)

// The verdict of the search after an apply, as both fronts show it.
class TestApplyOutcome : public QObject {
    Q_OBJECT

private slots:
    void verdictOfTheSearchAfterAnApply_data()
    {
        // The recorder changed has the MAC ending 0x55 and was at 10.77.0.50.
        QTest::addColumn<Sent>("sent");
        QTest::addColumn<bool>("unanswered");
        QTest::addColumn<QList<TKelvaroReply>>("searched");
        QTest::addColumn<ApplyOutcome::Kind>("kind");
        // Position of the changed recorder within searched, or -1 when its MAC is not there.
        QTest::addColumn<int>("index");
        const TKelvaroReply other = recorderAt(0x66, 40);
        QTest::newRow("found at the address sent")
            << Sent::Fixed60 << false << QList{other, recorderAt(0x55, 60)}
            << ApplyOutcome::Kind::Took << 1;
        // A missing answer does not decide the verdict: the recorder is at .60 as sent, so the
        // change took.
        QTest::newRow("found at the address sent, request unanswered")
            << Sent::Fixed60 << true << QList{recorderAt(0x55, 60)} << ApplyOutcome::Kind::Took
            << 0;
        QTest::newRow("still at its old address")
            << Sent::Fixed60 << false << QList{recorderAt(0x55, 50), other}
            << ApplyOutcome::Kind::DidNotTake << 0;
        // Another recorder at the address sent is not the one changed: recorders are known
        // by their MAC, not by an address that may have moved.
        QTest::newRow("another recorder at the address sent")
            << Sent::Fixed60 << true << QList{recorderAt(0x66, 60), recorderAt(0x55, 50)}
            << ApplyOutcome::Kind::DidNotTake << 1;
        // The settings sent hold .50 with DHCP on, and the recorder turns up at .210: only the
        // DHCP flag counts here, as the address may change.
        QTest::newRow("DHCP sent, found on DHCP")
            << Sent::Dhcp << false << QList{recorderAt(0x55, 210, 1)} << ApplyOutcome::Kind::Took
            << 0;
        QTest::newRow("DHCP sent, still fixed")
            << Sent::Dhcp << false << QList{recorderAt(0x55, 50)} << ApplyOutcome::Kind::DidNotTake
            << 0;
        QTest::newRow("nothing to compare, found")
            << Sent::Nothing << false << QList{other, recorderAt(0x55, 50)}
            << ApplyOutcome::Kind::Took << 1;
        QTest::newRow("not found, others are")
            << Sent::Fixed60 << false << QList{recorderAt(0x66, 60)} << ApplyOutcome::Kind::NotFound
            << -1;
        QTest::newRow("nothing found, request unanswered")
            << Sent::Fixed60 << true << QList<TKelvaroReply>{} << ApplyOutcome::Kind::NotFound
            << -1;
    }
    void verdictOfTheSearchAfterAnApply()
    {
        QFETCH(Sent, sent);
        QFETCH(bool, unanswered);
        QFETCH(QList<TKelvaroReply>, searched);
        QFETCH(ApplyOutcome::Kind, kind);
        QFETCH(int, index);
        const TKelvaroReply changed = recorderAt(0x55, 50);
        std::optional<TKelvaroReply> settings;
        if (sent == Sent::Fixed60)
            settings = recorderAt(0x55, 60);
        else if (sent == Sent::Dhcp)
            settings = recorderAt(0x55, 50, 1);
        const ApplyOutcome outcome = applyOutcome(changed, settings, unanswered, searched);
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(outcome.took(), kind == ApplyOutcome::Kind::Took);
        QCOMPARE(outcome.unanswered, unanswered);
        QCOMPARE(outcome.index, qsizetype(index));
    }
};

QTEST_GUILESS_MAIN(TestApplyOutcome)
#include "test_apply_outcome.moc"
