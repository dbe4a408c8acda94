/*
 * Opens the window on small simulated sites and follows a recorder's address from its mark in the
 * list, through the panel and the apply request, to the search that finds it again. Rows are
 * looked up by name and looked up anew after a search or filter, because either can move them.
 * Dialogs are answered from queues held by the presenter, so an answer must be queued before the
 * click that opens its dialog. What was really sent is read from the simulator's request log, and
 * waits with a timeout cover the time the network and the countdown take.
 */
#include "WindowHarness.h"
#include "ui/DeviceListModel.h"

#include <QPlainTextEdit>
#include <QSignalSpy>

using namespace scoutrel::test;

namespace {

const QString kFactoryMac = QStringLiteral("00:11:22:33:44:99");

// A recorder on its factory address, outside this side's 10.77.0.0/24, and one inside it.
QList<QJsonObject> factorySite()
{
    return {recorder(QStringLiteral("Factory"), kFactoryMac, QStringLiteral("192.168.1.108"),
                     {{QStringLiteral("gateway"), QStringLiteral("192.168.1.1")}}),
            recorder(QStringLiteral("Second"), QStringLiteral("00:11:22:33:44:aa"),
                     QStringLiteral("10.77.0.2"),
                     {{QStringLiteral("version"), QStringLiteral("1.5")}})};
}

// The octets of a dotted text, as the fields hold them.
QStringList octets(const char *dotted)
{
    return QString::fromLatin1(dotted).split(u'.');
}

// Searches the rows as shown, so a recorder hidden by the filter is not found. The name must match
// exactly, the first match wins, and -1 means there is none.
int rowNamed(const WindowHarness &h, const QString &name)
{
    for (int row = 0; row < h.window->numberOfRowsInTableView(); ++row) {
        if (h.cell(row, 0) == name)
            return row;
    }
    return -1;
}

// A mark lives in the roles of the address cell: its text in the tooltip and the accessible
// description, its icon in the decoration. An unmarked cell has a null decoration.
QVariant addressCell(const WindowHarness &h, int row, int role)
{
    return h.widget<QTableView>("tableView")
        ->model()
        ->index(row, scoutrel::DeviceListModel::kAddress)
        .data(role);
}

// Types `text` into the address dialog, then presses Search when it can.
ScriptedModalPresenter::Answer typeAddresses(const QString &text, QString *problem = nullptr,
                                             bool *searchOn = nullptr)
{
    // The answer runs later, when the presenter has the dialog open, so the lambda holds copies of
    // the text and of the two pointers. The variables behind those pointers must outlive the click
    // that opens the dialog.
    return [=](QDialog *dialog) {
        // Setting the text emits the change signal at once, so the problem label and the Search
        // button can be read straight afterwards.
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("edAddresses"))->setPlainText(text);
        auto *search = dialog->findChild<QPushButton *>(QStringLiteral("lbOK"));
        if (problem)
            *problem = dialog->findChild<QLabel *>(QStringLiteral("lbAddressesProblem"))->text();
        if (searchOn)
            *searchOn = search->isEnabled();
        // A disabled button ignores clicks, so a refused text has to end in reject(). Either way
        // the dialog is finished before its result is returned.
        if (search->isEnabled())
            QTest::mouseClick(search, Qt::LeftButton);
        else
            dialog->reject();
        return dialog->result();
    };
}

} // namespace

// Recorders a broadcast does not reach well, in the window: the marks of the list, the free
// address the LAN panel offers for a recorder outside this computer's network (and the apply
// that moves it there), and the search of given addresses.
class TestSetupNvrReach : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { scoutrel::test::requirePrivateNetworkNamespace(); }

    void recorderOutsideTheNetworkIsMarkedAndMovedToTheOfferedAddress()
    {
        WindowHarness h;
        QVERIFY(h.open(recorders(factorySite())));
        QVERIFY(h.waitIdle());
        const int factory = rowNamed(h, QStringLiteral("Factory"));
        const int second = rowNamed(h, QStringLiteral("Second"));
        QVERIFY(factory >= 0 && second >= 0);
        const QString mark = text("Mark not reachable");
        QCOMPARE(addressCell(h, factory, Qt::ToolTipRole).toString(), mark);
        QCOMPARE(addressCell(h, factory, Qt::AccessibleDescriptionRole).toString(), mark);
        QVERIFY(!addressCell(h, factory, Qt::DecorationRole).value<QIcon>().isNull());
        // The mark stays out of the cell's text, which is still the bare address.
        QCOMPARE(h.cell(factory, 1), QStringLiteral("192.168.1.108"));
        QVERIFY(addressCell(h, second, Qt::DecorationRole).isNull());
        // Without a mark the tooltip falls back to the address itself.
        QCOMPARE(addressCell(h, second, Qt::ToolTipRole).toString(), QStringLiteral("10.77.0.2"));

        // The panel shows the recorder as it is, and offers 10.77.0.3: .1 is this computer,
        // .2 the other recorder.
        h.select(second);
        // A recorder already inside the network gets no offer: the label is empty and the button
        // hidden.
        QCOMPARE(h.widget<QLabel>("lbProposal")->text(), QString());
        QVERIFY(!h.widget("lbUseProposal")->isVisible());
        h.select(factory);
        // Selecting only shows the offer. The fields keep the recorder's present address until the
        // offer is taken with the button.
        QCOMPARE(h.fieldTexts(0), octets("192.168.1.108"));
        const QString offer = h.widget<QLabel>("lbProposal")->text();
        QVERIFY2(offer.contains(QLatin1String("10.77.0.3")) &&
                     offer.contains(QLatin1String("255.255.255.0")) &&
                     offer.contains(QLatin1String("t0")),
                 qPrintable(offer));
        QVERIFY(h.window->announced.contains(h.widget("lbProposal")));
        QVERIFY(h.widget("lbUseProposal")->isVisible() && h.widget("lbUseProposal")->isEnabled());
        QTest::mouseClick(h.widget("lbUseProposal"), Qt::LeftButton);
        // Taking the offer also has to leave the fields editable, so the DHCP choice is checked
        // along with them.
        QCOMPARE(h.widget<QComboBox>("cbSelectDHCP")->currentIndex(), 1);
        QVERIFY(h.fieldsEnabled());
        QCOMPARE(h.fieldTexts(0, 12),
                 octets("10.77.0.3") + octets("255.255.255.0") + octets("0.0.0.0"));

        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        // The request reaches the simulator's log some time after the click, so the log is polled.
        // The size must be exactly 1: a request sent twice would not pass.
        QTRY_VERIFY_WITH_TIMEOUT(requestLog(h.sim, 162).size() == 1, 6000);
        const QJsonObject settings =
            requestLog(h.sim, 162).first().value(QStringLiteral("settings")).toObject();
        QCOMPARE(settings.value(QStringLiteral("ip")).toString(), QStringLiteral("10.77.0.3"));
        QCOMPARE(settings.value(QStringLiteral("netmask")).toString(),
                 QStringLiteral("255.255.255.0"));
        // The countdown, then the search that finds it in this network, unmarked.
        QTRY_VERIFY_WITH_TIMEOUT(
            !h.window->applyEngine().isCountingDown() && !h.window->isSearching(), 10000);
        // The list was filled anew by the search after the apply, so the row number from before
        // may no longer be right.
        const int moved = rowNamed(h, QStringLiteral("Factory"));
        QVERIFY(moved >= 0);
        QCOMPARE(h.cell(moved, 1), QStringLiteral("10.77.0.3"));
        QVERIFY(addressCell(h, moved, Qt::DecorationRole).isNull());
        QCOMPARE(h.presenter.count(QStringLiteral("warning")), 0);
    }

    void recordersOnOneAddressAreMarked()
    {
        WindowHarness h;
        QVERIFY(
            h.open(recorders({recorder(QStringLiteral("Lobby"), QStringLiteral("00:11:22:33:44:01"),
                                       QStringLiteral("10.77.0.50")),
                              recorder(QStringLiteral("Twin"), QStringLiteral("00:11:22:33:44:02"),
                                       QStringLiteral("10.77.0.50")),
                              recorder(QStringLiteral("Yard"), QStringLiteral("00:11:22:33:44:03"),
                                       QStringLiteral("10.77.0.51"))})));
        QVERIFY(h.waitIdle());
        const QString shared = text("Mark shared");
        // Both recorders of the pair carry the mark, not just the one that answered second.
        for (const QString &name : {QStringLiteral("Lobby"), QStringLiteral("Twin")})
            QCOMPARE(addressCell(h, rowNamed(h, name), Qt::ToolTipRole).toString(), shared);
        QVERIFY(addressCell(h, rowNamed(h, QStringLiteral("Yard")), Qt::DecorationRole).isNull());
        // Inside this network: said in the panel, nothing to offer.
        h.select(rowNamed(h, QStringLiteral("Twin")));
        QCOMPARE(h.widget<QLabel>("lbProposal")->text(), shared);
        QVERIFY(!h.widget("lbUseProposal")->isVisible());
        QCOMPARE(h.fieldTexts(0), octets("10.77.0.50"));

        // The export of the list as filtered keeps the marks of the whole list.
        QTest::keyClicks(h.widget<QLineEdit>("edFilter"), QStringLiteral("Lobby"));
        // Twin is now filtered out, leaving Lobby alone on its address among the shown rows. The
        // export must still say shared, so sharing is worked out over the whole list.
        QCOMPARE(h.window->numberOfRowsInTableView(), 1);
        QTemporaryDir dir;
        h.presenter.saveAnswers = {dir.filePath(QStringLiteral("list.json"))};
        h.widget("tableView")->setFocus();
        QTest::keyClick(h.widget("tableView"), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        QFile file(dir.filePath(QStringLiteral("list.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray rows = QJsonDocument::fromJson(file.readAll()).array();
        QCOMPARE(rows.size(), 1);
        // Comparing with a JSON value and not with toBool() makes the type count: a missing key or
        // the text "true" would fail.
        QCOMPARE(rows[0].toObject().value(QStringLiteral("sharedAddress")), QJsonValue(true));
        QCOMPARE(rows[0].toObject().value(QStringLiteral("onLocalNetwork")), QJsonValue(true));
    }

    // The dialog refuses what cannot be searched, with why, and searches nothing then; what it
    // takes is searched by unicast until Refresh broadcasts again.
    void searchAddresses()
    {
        // Three searches follow one another in a single window: a refused one, one of two given
        // addresses, and a broadcast again. Each stage starts from the list and the dialog text
        // the previous one left.
        WindowHarness h;
        QVERIFY(
            h.open(recorders({recorder(QStringLiteral("Lobby"), QStringLiteral("00:11:22:33:44:01"),
                                       QStringLiteral("10.77.0.50")),
                              recorder(QStringLiteral("Yard"), QStringLiteral("00:11:22:33:44:02"),
                                       QStringLiteral("10.77.0.60"))})));
        QVERIFY(h.waitIdle());
        QCOMPARE(h.window->numberOfRowsInTableView(), 2);
        QPushButton *button = h.widget<QPushButton>("lbSearchAddresses");
        QVERIFY(button->isEnabled());
        QVERIFY(!button->accessibleDescription().isEmpty());
        // Created after the opening search has ended, so the spy counts only passes started from
        // here on.
        QSignalSpy passes(&h.window->searchEngine(), &scoutrel::SearchFlow::passStarted);

        QString problem;
        // Starts as true so that the false expected below can only have come from the dialog.
        bool searchOn = true;
        // A /19 leaves 13 host bits, that is 8192 addresses, which is more than the dialog
        // accepts.
        h.presenter.answers.push_back(
            typeAddresses(QStringLiteral("10.77.0.0/19"), &problem, &searchOn));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(h.presenter.kinds().last(), QStringLiteral("scoutrel::SearchAddressesDialog"));
        QCOMPARE(h.presenter.shown.last().message, text("Search addresses prompt"));
        QVERIFY(!searchOn);
        QCOMPARE(problem, text("Search addresses too many"));
        // A refusal leaves everything as it was: no pass has started and both rows are still
        // listed.
        QCOMPARE(passes.count(), 0);
        QCOMPARE(h.window->numberOfRowsInTableView(), 2);

        h.presenter.answers.push_back(
            typeAddresses(QStringLiteral("10.77.0.60, 10.77.0.61"), &problem));
        QTest::mouseClick(button, Qt::LeftButton);
        // The same label serves for accepted text too: it then gives the number of addresses, here
        // 2.
        QCOMPARE(problem, text("Search addresses count").arg(2));
        QVERIFY(passes.count() >= 1);
        QVERIFY(h.waitIdle());
        QCOMPARE(h.window->numberOfRowsInTableView(), 1);
        QCOMPARE(h.cell(0, 0), QStringLiteral("Yard"));
        QCOMPARE(addressCell(h, 0, Qt::ToolTipRole).toString(), text("Mark unicast"));
        // The origin kept by the search engine must agree with the mark the list shows.
        QVERIFY(h.window->searchEngine().originOf(h.window->deviceList().first())->reached ==
                scoutrel::ReplyOrigin::Reach::Unicast);

        // The dialog opens again on what was searched.
        QString again;
        // This answer only reads the text and cancels, so opening the dialog again starts no
        // search. Capturing by reference is enough because the click below runs it before this
        // function ends.
        h.presenter.answers.push_back([&again](QDialog *dialog) {
            again =
                dialog->findChild<QPlainTextEdit *>(QStringLiteral("edAddresses"))->toPlainText();
            dialog->reject();
            return dialog->result();
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(again, QStringLiteral("10.77.0.60, 10.77.0.61"));

        // Refresh drops the given addresses: Lobby is back, and Yard, now reached by broadcast,
        // loses its unicast mark.
        QTest::mouseClick(h.widget("lbFresh"), Qt::LeftButton);
        QVERIFY(h.waitIdle());
        QCOMPARE(h.window->numberOfRowsInTableView(), 2);
        QVERIFY(addressCell(h, rowNamed(h, QStringLiteral("Yard")), Qt::DecorationRole).isNull());
    }

    // A recorder found by a search of given addresses and moved by Apply to another address is
    // searched at that address too, so the search that ends the apply finds it there.
    void recorderFoundByAddressIsFollowedToItsNewAddress()
    {
        WindowHarness h;
        QVERIFY(h.open(
            recorders({recorder(QStringLiteral("Shed"), QStringLiteral("00:11:22:33:44:88"),
                                QStringLiteral("10.77.1.60"),
                                {{QStringLiteral("gateway"), QStringLiteral("10.77.1.1")}})})));
        QVERIFY(h.waitIdle());
        h.presenter.answers.push_back(typeAddresses(QStringLiteral("10.77.1.60")));
        QTest::mouseClick(h.widget("lbSearchAddresses"), Qt::LeftButton);
        QVERIFY(h.waitIdle());
        QCOMPARE(h.window->numberOfRowsInTableView(), 1);
        h.select(0);
        h.widget<QLineEdit>("edIP4")->setText(QStringLiteral("61"));
        // Outside this computer's networks, as a recorder beyond a router is: asked, and confirmed.
        h.presenter.questionAnswers.push_back(true);
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(requestLog(h.sim, 162).size() == 1, 6000);
        // Both conditions are needed: no search is running while the countdown lasts, so waiting
        // for isSearching() alone could end too early.
        QTRY_VERIFY_WITH_TIMEOUT(
            !h.window->applyEngine().isCountingDown() && !h.window->isSearching(), 10000);
        QCOMPARE(h.window->numberOfRowsInTableView(), 1);
        QCOMPARE(h.cell(0, 1), QStringLiteral("10.77.1.61"));
        // The new address is added after the old one and does not replace it. With .60 alone in
        // the scope, the search after the apply would ask an address the recorder has left, and
        // the list would come out empty.
        QCOMPARE(h.window->searchEngine().scope().targets,
                 (QList<quint32>{QHostAddress(QStringLiteral("10.77.1.60")).toIPv4Address(),
                                 QHostAddress(QStringLiteral("10.77.1.61")).toIPv4Address()}));
        QCOMPARE(h.presenter.count(QStringLiteral("warning")), 0);
    }
};

QTEST_MAIN(TestSetupNvrReach)
#include "test_setup_nvr_reach.moc"
