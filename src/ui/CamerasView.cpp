/*
 * Lists the cameras a recorder reports, and adds one of them to a slot or empties a slot. load
 * fetches the list into m_cameras, and showCameras redraws the table from it, so a table row is
 * also an index into m_cameras. An add or a delete sets m_changing while its request runs and ends
 * in changeEnded, which loads the list again after a success. The message of that success waits in
 * m_result until the new list is shown.
 */
#include "ui/CamerasView.h"

#include "http/HttpConfig.h"
#include "ui/ModalPresenter.h"
#include "ui/ViewServices.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace scoutrel {

namespace {

constexpr int kMaxSlot = 256;
// The order is that of the headings in setLanguageText and of the cells in showCameras; a column
// added or moved here has to change in both. ColumnCount comes last, so it equals the number of
// columns.
enum Column { Added, Brand, Model, Address, Mac, Protocol, User, Password, ColumnCount };

// A field that is absent is shown like an empty one.
QString given(const OptionalText &text)
{
    return text.value_or(QString());
}

// One bullet for each character, so an empty password gives an empty cell.
QString dots(const QString &secret)
{
    return QString(secret.size(), QChar(0x2022));
}

} // namespace

CamerasView::CamerasView(ViewServices &services, QWidget *parent)
    : RecorderView(services, QStringLiteral("cameras"), parent)
{
    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("cameraTable"));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    contentLayout()->addWidget(m_table, 1);

    m_showPassword = new QPushButton(this);
    m_showPassword->setObjectName(QStringLiteral("cameraShowPassword"));
    m_showPassword->setAutoDefault(false);
    m_showPassword->setCheckable(true);
    auto *showRow = new QHBoxLayout;
    showRow->addStretch(1);
    showRow->addWidget(m_showPassword);
    contentLayout()->addLayout(showRow);

    auto *form = new QFormLayout;
    m_slot = new QSpinBox(this);
    m_slot->setObjectName(QStringLiteral("cameraSlot"));
    m_slot->setRange(1, kMaxSlot);
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("cameraUser"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("cameraPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    // The labels start empty and are not kept as members; setLanguageText finds them again by
    // their row in this form.
    form->addRow(new QLabel(this), m_slot);
    form->addRow(new QLabel(this), m_user);
    form->addRow(new QLabel(this), m_password);
    contentLayout()->addLayout(form);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_add = new QPushButton(this);
    m_add->setObjectName(QStringLiteral("cameraAdd"));
    m_add->setAutoDefault(false);
    m_delete = new QPushButton(this);
    m_delete->setObjectName(QStringLiteral("cameraDelete"));
    m_delete->setAutoDefault(false);
    buttons->addWidget(m_add);
    buttons->addWidget(m_delete);
    contentLayout()->addLayout(buttons);

    connect(m_table, &QTableWidget::itemSelectionChanged, this, &CamerasView::cameraSelected);
    // The password cell is text made in showCameras, so the toggle has to redraw the table to show
    // or hide it.
    connect(m_showPassword, &QPushButton::toggled, this, [this] { showCameras(); });
    connect(m_add, &QPushButton::clicked, this, &CamerasView::addCamera);
    connect(m_delete, &QPushButton::clicked, this, &CamerasView::deleteCamera);
}

QString CamerasView::title() const
{
    return text("Cameras");
}

void CamerasView::setLanguageText()
{
    RecorderView::setLanguageText();
    m_table->setHorizontalHeaderLabels(
        {text("Column Added"), text("Column Brand"), text("Column Camera model"),
         text("Column IP Address"), text("Column MAC"), text("Column Camera protocol"),
         text("Column Camera user"), text("Column Camera password")});
    m_table->setAccessibleName(text("Cameras"));
    m_showPassword->setText(text("Button Show password"));
    // Item 2 is the form, after the table and the row of the show button. A widget or layout put
    // before it in the constructor shifts this index, and the cast would then give null or another
    // form.
    auto *form = qobject_cast<QFormLayout *>(contentLayout()->itemAt(2)->layout());
    const char *labels[] = {"Camera slot", "Camera user", "Camera password"};
    QWidget *fields[] = {m_slot, m_user, m_password};
    for (int row = 0; row < 3; ++row) {
        auto *label = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget());
        label->setText(text(labels[row]));
        label->setBuddy(fields[row]);
        // The mnemonic mark is taken out, so "&User" is read aloud as "User".
        fields[row]->setAccessibleName(label->text().remove(u'&'));
    }
    m_add->setText(text("Button Add camera"));
    m_delete->setText(text("Button Delete camera"));
    // The cells hold translated words as well, such as the yes and no of the first column, so they
    // are built again.
    showCameras();
}

// m_cameras is emptied before the table, so a selection change or a toggle fired from here finds
// no camera to put back into the fields.
void CamerasView::clearContent()
{
    m_cameras.clear();
    m_table->setRowCount(0);
    m_user->clear();
    m_password->clear();
    m_showPassword->setChecked(false);
}

// Adding copies a listed camera and so needs a row; deleting goes by the slot number alone. Both
// wait while a change is running.
void CamerasView::updateControls()
{
    const bool idle = hasRecorder() && !m_changing && !waitsForFormat();
    m_add->setEnabled(idle && m_table->currentRow() >= 0);
    m_delete->setEnabled(idle);
    m_showPassword->setEnabled(m_table->currentRow() >= 0);
}

// Needs a recorder, since recorder() is dereferenced at once. The record is copied into the
// request, which then doesn't depend on the selection staying the same. On failure the list and
// table keep what they had, and markLoaded is not called.
void CamerasView::load()
{
    const TKelvaroReply record = *recorder();
    runWithAccount(
        [record](HttpConfig &client, const RecorderAccount &account) {
            client.startCameraDiscovery(record, account.user, account.password);
        },
        [this](const HttpOutcome &outcome) {
            if (!outcome.finished) {
                showStatus(problemText(outcome, text("Thing cameras")), true);
                return;
            }
            m_cameras = services().run().client().getCameraInfoList();
            showCameras();
            markLoaded();
            // The message of a finished change comes before the notes about the list. The exchange
            // empties m_result, so a later plain load doesn't repeat it.
            if (!m_result.isEmpty())
                showStatus(std::exchange(m_result, QString()));
            else if (m_cameras.isEmpty())
                showStatus(text("No cameras"));
            else
                clearStatus();
        });
}

void CamerasView::showCameras()
{
    const int current = m_table->currentRow();
    // Rebuilding and selecting the row again would otherwise call cameraSelected, which overwrites
    // the typed user and password and turns the show button off.
    const QSignalBlocker quiet(m_table);
    m_table->setRowCount(int(m_cameras.size()));
    for (int row = 0; row < m_cameras.size(); ++row) {
        const TCameraInfo &camera = m_cameras.at(row);
        // Only the current row can show its password; the other rows keep their bullets even while
        // the button is down.
        const bool shown = m_showPassword->isChecked() && row == current;
        const QStringList cells{camera.isAdded == QLatin1String("1") ? text("Added yes")
                                                                     : text("Added no"),
                                given(camera.brandName),
                                given(camera.modelName),
                                given(camera.ip),
                                given(camera.mac),
                                given(camera.protocol),
                                given(camera.userName),
                                shown ? given(camera.passWord) : dots(given(camera.passWord))};
        for (int column = 0; column < ColumnCount; ++column) {
            auto *item = new QTableWidgetItem(cells.at(column));
            // Gives screen readers words in place of a run of bullets.
            if (column == Password && !shown)
                item->setData(Qt::AccessibleTextRole, text("Password hidden"));
            m_table->setItem(row, column, item);
        }
    }
    if (current >= 0 && current < m_table->rowCount())
        m_table->selectRow(current);
    updateControls();
}

// Moving to another row hides the password again, so it takes a new press to show the next one.
// The user and password fields are filled from the row as a starting point for an add, and typed
// text is replaced.
void CamerasView::cameraSelected()
{
    const int row = m_table->currentRow();
    if (m_showPassword->isChecked()) {
        // The toggle's own signal would redraw the table too; it is blocked so that the redraw
        // happens once, by the call below.
        const QSignalBlocker quiet(m_showPassword);
        m_showPassword->setChecked(false);
        showCameras();
    }
    if (row >= 0 && row < m_cameras.size()) {
        m_user->setText(given(m_cameras.at(row).userName));
        m_password->setText(given(m_cameras.at(row).passWord));
    }
    updateControls();
}

void CamerasView::addCamera()
{
    const int row = m_table->currentRow();
    if (!hasRecorder() || row < 0 || row >= m_cameras.size()) {
        showStatus(text("Select camera"), true);
        return;
    }
    // A copy is changed, so the listed camera keeps its own user and password until a reload
    // brings new values.
    TCameraInfo camera = m_cameras.at(row);
    camera.userName = m_user->text();
    camera.passWord = m_password->text();
    const int slot = m_slot->value();
    const TKelvaroReply record = *recorder();
    // Built before the request, from the row and slot chosen now; the selection may be different
    // when the answer comes.
    const QString done = text("Camera added")
                             .arg(given(camera.brandName) + u' ' + given(camera.modelName) +
                                  QStringLiteral(" (") + given(camera.ip) + u')')
                             .arg(slot);
    m_changing = true;
    updateControls();
    runWithAccount(
        [record, camera, slot](HttpConfig &client, const RecorderAccount &account) {
            client.startAddCamera(record, camera, slot, account.user, account.password);
        },
        [this, done](const HttpOutcome &outcome) {
            changeEnded(outcome, done, text("Thing camera add"));
        },
        {}, true);
    // When no request is running after the call, for instance because none was started,
    // changeEnded may not come, and the flag would keep Add and Delete disabled. If it has already
    // come, clearing the flag again changes nothing.
    if (!services().run().isRunning()) {
        m_changing = false;
        updateControls();
    }
}

void CamerasView::deleteCamera()
{
    if (!hasRecorder())
        return;
    // Slot and recorder are read before the question, so what is emptied is what the question
    // named, even if the selection or the spin box changes meanwhile.
    const int slot = m_slot->value();
    const TKelvaroReply record = *recorder();
    if (!services().presenter().askQuestion(
            window(), text("Delete camera question").arg(slot).arg(recorderTitle(record)),
            text("Button Empty slot"), text("Button Cancel")))
        return;
    // Set only after the user agreed; a cancelled question leaves the controls as they were.
    m_changing = true;
    updateControls();
    runWithAccount(
        [record, slot](HttpConfig &client, const RecorderAccount &account) {
            client.startDelCamera(record, slot, account.user, account.password);
        },
        [this, slot](const HttpOutcome &outcome) {
            changeEnded(outcome, text("Camera deleted").arg(slot), text("Thing camera delete"));
        },
        {}, true);
    if (!services().run().isRunning()) {
        m_changing = false;
        updateControls();
    }
}

// The flag is cleared first, so the buttons come back after a failure too. A failed change shows
// its problem and leaves the table alone; a successful one stores its message before load, which
// reads m_result when the new list arrives.
void CamerasView::changeEnded(const HttpOutcome &outcome, const QString &done, const QString &thing)
{
    m_changing = false;
    updateControls();
    if (!outcome.finished) {
        showStatus(problemText(outcome, thing), true);
        return;
    }
    m_result = done;
    load();
}

} // namespace scoutrel
