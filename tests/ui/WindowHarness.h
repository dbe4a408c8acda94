#pragma once

#include "ScriptedModalPresenter.h"
#include "sim/SimPeer.h"
#include "support/HMLocalization.h"
#include "support/NetnsGuard.h"
#include "ui/RecorderList.h"
#include "ui/SetupNvr.h"
#include "ui/Setup_MessageView.h"
#include "ui/confirmPassword.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

// The main window against simulated recorders, in the test network namespace, with the time
// limits scaled down: 200 ms receive windows and a 60 ms countdown tick (40 ticks: 2.4 s).
namespace scoutrel::test {

// A control of `window` by its object name (edIP1, lbApply, tableView, ...): tests reach the
// window's controls as its layout names them, never through its members. A name that is not
// there, or not of that kind, ends the test run with the name.
template <typename T = QWidget> T *control(const QWidget *window, const char *name)
{
    T *found = window->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("the window has no %s named %s", T::staticMetaObject.className(), name);
    return found;
}

inline Timing fastTiming()
{
    Timing timing;
    timing.receiveTimeoutMs = 200;
    timing.sendTimeoutMs = 200;
    timing.countdownTickMs = 60;
    return timing;
}

// One recorder of the simulator's file; `extra` adds or overrides fields.
inline QJsonObject recorder(const QString &name, const QString &mac, const QString &ip,
                            const QJsonObject &extra = {})
{
    QJsonObject r{{QStringLiteral("name"), name},
                  {QStringLiteral("model"), QStringLiteral("XRV-2000")},
                  {QStringLiteral("mac"), mac},
                  {QStringLiteral("ip"), ip},
                  {QStringLiteral("netmask"), QStringLiteral("255.255.255.0")},
                  {QStringLiteral("gateway"), QStringLiteral("10.77.0.1")},
                  {QStringLiteral("httpPort"), 80},
                  {QStringLiteral("dhcp"), 0},
                  {QStringLiteral("version"), QStringLiteral("1")},
                  {QStringLiteral("dhcpPool"), QJsonArray{QStringLiteral("10.77.0.210")}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        r.insert(it.key(), it.value());
    return r;
}

inline QByteArray recorders(const QList<QJsonObject> &list)
{
    QJsonArray array;
    for (const QJsonObject &r : list)
        array.append(r);
    return QJsonDocument(QJsonObject{{QStringLiteral("recorders"), array}}).toJson();
}

// The simulator's log of received datagrams, one object per line.
inline QList<QJsonObject> requestLog(const test::Simulator &sim, int op = -1)
{
    QList<QJsonObject> out;
    for (const QByteArray &line : sim.logLines()) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (op < 0 || entry.value(QStringLiteral("op")).toInt() == op)
            out << entry;
    }
    return out;
}

// The window, keeping every countdown line it was given.
class RecordingWindow : public SetupNvr {
public:
    using SetupNvr::SetupNvr;
    void showCountdown(const QString &line) override
    {
        countdownLines << line;
        SetupNvr::showCountdown(line);
    }
    QStringList countdownLines;
    QList<QWidget *> announced; // note lines screen readers were told to say

protected:
    void announce(QWidget *line) override
    {
        announced << line;
        SetupNvr::announce(line);
    }
};

// Someone at the keyboard for the real presenter: every few milliseconds it answers the open
// alert with its one button and the open credential dialog with the account given.
class DesktopUser : public QObject {
public:
    DesktopUser(const QString &user, const QString &password) : m_user(user), m_password(password)
    {
        connect(&m_timer, &QTimer::timeout, this, &DesktopUser::look);
        m_timer.start(20);
    }
    QStringList seen; // class names of the windows answered, in order

private:
    void look()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                seen << QStringLiteral("QMessageBox");
                QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
                return;
            }
            if (auto *dialog = qobject_cast<confirmPassword *>(w)) {
                seen << QString::fromLatin1(dialog->metaObject()->className());
                dialog->edUserName->setText(m_user);
                dialog->edPassword->setText(m_password);
                QTest::keyClick(dialog->edPassword, Qt::Key_Return);
                return;
            }
        }
    }
    QString m_user, m_password;
    QTimer m_timer;
};

struct WindowHarness {
    test::Simulator sim;
    ScriptedModalPresenter presenter;
    std::unique_ptr<RecordingWindow> window;
    int terminations = 0;
    // The window keeps its state here; a test that reopens a window gives the same path.
    QTemporaryDir stateDir;
    QString stateFile = stateDir.filePath(QStringLiteral("window-state.conf"));
    // And its known recorders (and their notes) here.
    QString knownFile = stateDir.filePath(QStringLiteral("recorders.json"));

    // Starts the simulator and opens the window, which starts its first search.
    bool open(const QByteArray &json, const QStringList &simArgs = {}, Timing timing = fastTiming(),
              bool realPresenter = false)
    {
        if (!sim.start(json,
                       QStringList{QStringLiteral("--apply-delay-ms"), QStringLiteral("100")} +
                           simArgs)) {
            qWarning("simulator did not start: %s", qPrintable(sim.error));
            return false;
        }
        window = std::make_unique<RecordingWindow>(realPresenter ? nullptr : &presenter, timing);
        window->setWindowStateFile(stateFile);
        window->setKnownRecordersFile(knownFile);
        window->setTerminator([this] { ++terminations; });
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    template <typename T = QWidget> T *widget(const char *name) const
    {
        return control<T>(window.get(), name);
    }
    RecorderList *list() const { return widget<RecorderList>("recorderList"); }
    // The text of a cell of the list as shown.
    QString cell(int row, int column) const
    {
        return widget<QTableView>("tableView")->model()->index(row, column).data().toString();
    }

    // Until no search runs; false after `ms`.
    bool waitIdle(int ms = 8000)
    {
        QElapsedTimer clock;
        clock.start();
        while (window->isSearching() && clock.elapsed() < ms)
            QTest::qWait(10);
        return !window->isSearching();
    }

    void select(int row)
    {
        // As a click on the row does; QTableView::selectRow selects nothing in a right-to-left
        // list.
        QTableView *table = widget<QTableView>("tableView");
        table->selectionModel()->setCurrentIndex(table->model()->index(row, 0),
                                                 QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
        QCoreApplication::processEvents(); // the deferred panel refill
    }

    // edIP1 to edIP4, edMask1 to edMask4, edGateway1 to edGateway4.
    QList<QLineEdit *> addressFields() const
    {
        QList<QLineEdit *> all;
        for (const char *row : {"edIP", "edMask", "edGateway"})
            for (int i = 1; i <= 4; ++i)
                all << widget<QLineEdit>(QByteArray(row + QByteArray::number(i)).constData());
        return all;
    }

    QStringList fieldTexts(int first, int count = 4) const
    {
        const QList<QLineEdit *> all = addressFields();
        QStringList out;
        for (int i = first; i < first + count; ++i)
            out << all[i]->text();
        return out;
    }

    bool fieldsEnabled() const
    {
        return widget("edIP1")->isEnabled() && widget("edMask4")->isEnabled() &&
               widget("edGateway4")->isEnabled();
    }
    bool fieldsDisabled() const
    {
        return !widget("edIP1")->isEnabled() && !widget("edMask4")->isEnabled() &&
               !widget("edGateway4")->isEnabled();
    }
    // Refresh, Configuration, About, Apply and the DHCP combo box.
    QList<QWidget *> switchedControls() const
    {
        return {widget("lbFresh"), widget("lbConfiguration"), widget("lbAbout"), widget("lbApply"),
                widget("cbSelectDHCP")};
    }
    // The DHCP choice counts only with a recorder selected: with none it stays off.
    bool buttonsOn() const
    {
        QList<QWidget *> controls = switchedControls();
        if (!window->getSelcetedNvr())
            controls.removeLast();
        return std::all_of(controls.begin(), controls.end(),
                           [](QWidget *c) { return c->isEnabled(); });
    }
    bool buttonsOff() const
    {
        const QList<QWidget *> controls = switchedControls();
        return std::none_of(controls.begin(), controls.end(),
                            [](QWidget *c) { return c->isEnabled(); });
    }
};

inline QString text(const char *key)
{
    return HMLocalization::sharedInstance()->localizedStringForKey(QLatin1String(key));
}

} // namespace scoutrel::test
