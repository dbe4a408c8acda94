/*
 * Builds the panel's widgets and turns the current selection into rows of a plan. setSelection
 * stores the recorders, assign combines them with the address fields and replaces the rows of
 * m_preview, and edits made in the table come back as planChanged. Open, save and apply leave the
 * panel as signals only. m_running and the row count decide what the user may press, so whatever
 * changes the run state, the selection or the rows has to end in updateControls.
 */
#include "ui/BatchPanel.h"

#include "discovery/DeviceRecord.h"
#include "flow/AddressAssignment.h"
#include "support/HMLocalization.h"
#include "support/UtilMethod.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace scoutrel {

namespace {

// The window is built before its language is chosen, when a text is still its key.
QString selectionText(qsizetype selected)
{
    // Without the marker, arg() would have nothing to replace and would log a warning, so the text
    // is then returned as it is, without the count.
    const QString text = localText("Plan selection");
    return text.contains(QLatin1String("%1")) ? text.arg(selected) : text;
}

// Returns the pointer it was given, with its own type, so that a widget can be created, named and
// stored in one expression.
template <typename T> T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QString dotted(const quint8 *bytes)
{
    return UtilMethod::ipToString(bytes);
}

} // namespace

BatchPanel::BatchPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("batchPanel"));
    // A page of the views beside the LAN panel: it takes the room the others leave, and the
    // list keeps every column in view.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_caption = named(new QLabel(this), "lbPlanCaption");
    m_caption->setWordWrap(true);
    m_allDhcp = named(new QCheckBox(this), "cbPlanDhcp");
    m_first = named(new QLineEdit(this), "edPlanFirst");
    m_mask = named(new QLineEdit(this), "edPlanNetmask");
    m_gateway = named(new QLineEdit(this), "edPlanGateway");
    m_firstLabel = new QLabel(this);
    m_maskLabel = new QLabel(this);
    m_gatewayLabel = new QLabel(this);
    m_firstLabel->setBuddy(m_first);
    m_maskLabel->setBuddy(m_mask);
    m_gatewayLabel->setBuddy(m_gateway);
    m_assign = named(new QPushButton(this), "btAssign");
    m_open = named(new QPushButton(this), "btOpenPlan");
    m_save = named(new QPushButton(this), "btSavePlan");
    m_apply = named(new QPushButton(this), "btApplyPlan");
    m_table = named(new QTableView(this), "tvPlan");
    // The view only refers to the model; m_preview stays a member of the panel, and preview()
    // hands out the same object that the table shows.
    m_table->setModel(&m_preview);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_bar = named(new QProgressBar(this), "pbPlan");
    m_bar->hide();
    m_note = named(new QLabel(this), "lbPlanNote");
    m_note->setWordWrap(true);
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *form = new QFormLayout;
    form->addRow(m_allDhcp);
    form->addRow(m_firstLabel, m_first);
    form->addRow(m_maskLabel, m_mask);
    form->addRow(m_gatewayLabel, m_gateway);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_assign);
    buttons->addStretch();
    buttons->addWidget(m_open);
    buttons->addWidget(m_save);
    buttons->addWidget(m_apply);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_caption);
    layout->addLayout(form);
    layout->addWidget(m_table, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_bar);
    layout->addWidget(m_note);

    // Ticking DHCP greys out the three address fields but leaves their text, so unticking it
    // brings the typed values back into use.
    connect(m_allDhcp, &QCheckBox::toggled, this, &BatchPanel::updateControls);
    connect(m_assign, &QPushButton::clicked, this, &BatchPanel::assign);
    connect(m_open, &QPushButton::clicked, this, &BatchPanel::openRequested);
    connect(m_save, &QPushButton::clicked, this, &BatchPanel::saveRequested);
    connect(m_apply, &QPushButton::clicked, this, &BatchPanel::applyRequested);
    connect(&m_preview, &PlanPreview::edited, this, &BatchPanel::planChanged);
    // Rows can also be replaced through preview(), with no call on the panel. The reset then
    // refreshes Save and Apply, which depend on the row count.
    connect(&m_preview, &QAbstractItemModel::modelReset, this, &BatchPanel::updateControls);
    setLanguageText();
    updateControls();
}

// The three fields are filled together and only while the first address is empty, so a typed
// address survives a change of selection. Clearing it makes the next selection refill all three,
// the netmask and gateway too. During a run the lists and the caption still follow the selection,
// but the fields stay.
void BatchPanel::setSelection(const QList<TKelvaroReply> &selected,
                              const QList<TKelvaroReply> &listed)
{
    m_selected = selected;
    m_listed = listed;
    // A first address to start from: the first selected recorder's network, as it is now.
    if (!selected.isEmpty() && m_first->text().isEmpty() && !m_running) {
        const TKelvaroReply &first = selected.first();
        m_first->setText(dotted(first.ip));
        m_mask->setText(dotted(first.netmask));
        m_gateway->setText(dotted(first.gateway));
    }
    m_caption->setText(selectionText(selected.size()));
    updateControls();
}

// Replaces the whole preview, row edits included. The button asks for at least two recorders,
// while a direct call also works with one; with none, or during a run, the present rows stay.
void BatchPanel::assign()
{
    if (m_running || m_selected.isEmpty())
        return;
    const bool dhcp = m_allDhcp->isChecked();
    // With DHCP the list holds empty strings that are not read. Otherwise it is indexed in step
    // with m_selected, so assignAddresses has to return an entry for each selected recorder.
    const QStringList addresses = dhcp
                                      ? QStringList(m_selected.size())
                                      : assignAddresses(m_selected, m_first->text(), m_mask->text(),
                                                        m_gateway->text(), m_listed, m_hosts);
    QList<PreviewRow> rows;
    for (qsizetype i = 0; i < m_selected.size(); ++i) {
        const TKelvaroReply &record = m_selected[i];
        PreviewRow row;
        std::copy(record.mac, record.mac + 6, row.mac.begin());
        row.name = textField(record.nvrName);
        // The record as it is listed now stays in the row, so the present settings can stand
        // beside the planned ones.
        row.now = record;
        row.dhcp = dhcp;
        // For DHCP the address, netmask and gateway keep the defaults of PreviewRow; text left in
        // the disabled fields doesn't get into the plan.
        if (!dhcp) {
            row.ip = addresses[i];
            row.netmask = m_mask->text().trimmed();
            row.gateway = m_gateway->text().trimmed();
        }
        rows << row;
    }
    m_preview.setRows(rows);
    // Emitted here because the model's reset is connected to updateControls alone; listeners would
    // otherwise hear only of row edits.
    emit planChanged();
}

// An empty text clears the line silently: noteShown is emitted only when there is something to
// say.
void BatchPanel::showNote(const QString &text)
{
    m_note->setText(text);
    m_note->setAccessibleDescription(text);
    if (!text.isEmpty())
        emit noteShown(m_note);
}

QString BatchPanel::note() const
{
    return m_note->text();
}

void BatchPanel::setRunning(bool running, int steps)
{
    m_running = running;
    m_preview.setLocked(running);
    if (running) {
        // A range of 0 to 0 would turn the bar into Qt's endless busy display, so a plan of no
        // steps still gets a maximum of 1.
        m_bar->setRange(0, qMax(1, steps));
        m_bar->setValue(0);
        m_bar->show();
    } else {
        m_bar->hide();
    }
    updateControls();
}

void BatchPanel::setProgress(int done)
{
    // QProgressBar ignores a value above its maximum, which would leave the bar short of its end.
    // With 5 steps, a count of 6 is shown as 5.
    m_bar->setValue(qMin(done, m_bar->maximum()));
}

void BatchPanel::updateControls()
{
    const bool idle = !m_running;
    const bool fixed = !m_allDhcp->isChecked();
    m_allDhcp->setEnabled(idle);
    for (QLineEdit *field : {m_first, m_mask, m_gateway})
        field->setEnabled(idle && fixed);
    // Assign needs a selection of two or more, but Save and Apply look only at the rows, so an
    // opened plan can be run with nothing selected.
    m_assign->setEnabled(idle && m_selected.size() > 1);
    m_open->setEnabled(idle);
    m_save->setEnabled(idle && m_preview.rowCount() > 0);
    m_apply->setEnabled(idle && m_preview.rowCount() > 0);
}

void BatchPanel::setLanguageText()
{
    m_caption->setText(selectionText(m_selected.size()));
    m_allDhcp->setText(localText("Plan all DHCP"));
    m_firstLabel->setText(localText("Plan first address"));
    m_maskLabel->setText(localText("Netmask :"));
    m_gatewayLabel->setText(localText("Gateway :"));
    m_assign->setText(localText("Assign addresses"));
    m_open->setText(localText("Open plan"));
    m_save->setText(localText("Save plan"));
    m_apply->setText(localText("Apply plan"));
    m_table->setAccessibleName(localText("Plan preview"));
    m_bar->setAccessibleName(localText("Plan progress"));
    m_note->setAccessibleName(localText("Plan note"));
    m_preview.setLanguageText();
}

} // namespace scoutrel
