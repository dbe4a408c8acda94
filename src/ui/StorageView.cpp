#include "ui/StorageView.h"

#include "http/HttpConfig.h"
#include "http/ReplyParsers.h"
#include "ui/ModalPresenter.h"
#include "ui/ViewServices.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace scoutrel {

namespace {

QString given(const OptionalText &text)
{
    return text.value_or(QString());
}

bool holdsDisk(const THddInfo &hdd)
{
    return hdd.partitions && *hdd.partitions != QLatin1String("0");
}

} // namespace

StorageView::StorageView(ViewServices &services, QWidget *parent)
    : RecorderView(services, QStringLiteral("storage"), parent)
{
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("storageTree"));
    m_tree->setColumnCount(7);
    m_tree->setRootIsDecorated(true);
    m_tree->setUniformRowHeights(true);
    m_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    contentLayout()->addWidget(m_tree, 1);
    for (int slot = 1; slot <= 2; ++slot) {
        auto *bar = new QProgressBar(this);
        bar->setObjectName(QStringLiteral("formatBar%1").arg(slot));
        bar->setRange(0, 100);
        bar->hide();
        contentLayout()->addWidget(bar);
        m_bars << bar;
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_format = new QPushButton(this);
    m_format->setObjectName(QStringLiteral("storageFormat"));
    m_format->setAutoDefault(false);
    buttons->addWidget(m_format);
    contentLayout()->addLayout(buttons);
    connect(m_format, &QPushButton::clicked, this, &StorageView::format);
    connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int) {
        const int slot = m_tree->indexOfTopLevelItem(item);
        if (slot >= 0 && slot < m_hdds.size())
            m_hdds[slot].checked = item->checkState(0) == Qt::Checked;
        updateControls();
    });
}

QString StorageView::title() const
{
    return text("Storage");
}

void StorageView::setLanguageText()
{
    RecorderView::setLanguageText();
    m_format->setText(text("Button Format"));
    m_tree->setHeaderLabels({text("Column Disk"), text("Column Capacity"), text("Column Used"),
                             text("Column Free"), text("Column Recordable"), text("Column Status"),
                             text("Column File system")});
    m_tree->setAccessibleName(text("Storage"));
    for (int i = 0; i < m_bars.size(); ++i)
        m_bars[i]->setAccessibleName(text("Format bar").arg(i + 1));
    showDisks();
}

void StorageView::clearContent()
{
    m_hdds.clear();
    m_tree->clear();
    for (QProgressBar *bar : std::as_const(m_bars))
        bar->hide();
}

void StorageView::updateControls()
{
    const bool ticked =
        std::any_of(m_hdds.begin(), m_hdds.end(), [](const THddInfo &hdd) { return hdd.checked; });
    m_format->setEnabled(hasRecorder() && ticked && !m_formatRunning && !waitsForFormat());
    m_tree->setEnabled(!m_formatRunning);
}

void StorageView::load()
{
    const TKelvaroReply record = *recorder();
    runWithAccount(
        [record](HttpConfig &client, const RecorderAccount &account) {
            client.startGetHddInfo(record, account.user, account.password);
        },
        [this](const HttpOutcome &outcome) {
            if (!outcome.finished) {
                showStatus(problemText(outcome, text("Thing storage")), true);
                return;
            }
            QList<THddInfo> hdds = services().run().client().getHddInfoList();
            for (const THddInfo &hdd : std::as_const(hdds)) {
                if (!http::anythingRead(hdd)) {
                    showStatus(text("View nothing read").arg(recorderTitle(*recorder())), true);
                    return;
                }
            }
            for (THddInfo &hdd : hdds)
                hdd.checked = false;
            m_hdds = hdds;
            showDisks();
            markLoaded();
            if (!m_result.isEmpty())
                showStatus(std::exchange(m_result, QString()));
            else if (m_hdds.size() == 1)
                showStatus(text("One slot"));
            else
                clearStatus();
        });
}

void StorageView::showDisks()
{
    const QSignalBlocker quiet(m_tree);
    m_tree->clear();
    for (qsizetype i = 0; i < m_hdds.size(); ++i) {
        const THddInfo &hdd = m_hdds.at(i);
        auto *slot = new QTreeWidgetItem(m_tree);
        const QString disk =
            holdsDisk(hdd)
                ? text("Slot disk").arg(i + 1).arg(given(hdd.modelName), given(hdd.deviceName))
                : text("Slot empty").arg(i + 1);
        slot->setText(0, disk);
        // Only a disk that was read whole can be ticked for a format.
        if (holdsDisk(hdd) && http::formatRefusal(hdd, int(i + 1)).isEmpty()) {
            slot->setFlags(slot->flags() | Qt::ItemIsUserCheckable);
            slot->setCheckState(0, hdd.checked ? Qt::Checked : Qt::Unchecked);
        } else {
            slot->setFlags(slot->flags() & ~Qt::ItemIsUserCheckable);
        }
        qint64 capacity = 0;
        for (const TPartition &partition : hdd.partitionInfos) {
            auto *row = new QTreeWidgetItem(slot);
            row->setFlags(row->flags() & ~Qt::ItemIsUserCheckable);
            row->setText(0, text("Partition"));
            row->setText(1, given(partition.capacity));
            row->setText(2, given(partition.usedSpace));
            row->setText(3, given(partition.FreeSpace));
            row->setText(4, given(partition.Recordable));
            row->setText(5, given(partition.status));
            row->setText(6, given(partition.fileSystem));
            capacity += given(partition.capacity).toLongLong();
        }
        if (capacity > 0)
            slot->setText(1, QString::number(capacity));
        slot->setExpanded(true);
    }
    updateControls();
}

void StorageView::tickDisk(int slot, bool ticked)
{
    QTreeWidgetItem *item = m_tree->topLevelItem(slot - 1);
    if (item && (item->flags() & Qt::ItemIsUserCheckable))
        item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
}

void StorageView::format()
{
    if (!hasRecorder() || m_formatRunning)
        return;
    const TKelvaroReply record = *recorder();
    QStringList names;
    QList<int> chosenSlots;
    for (qsizetype i = 0; i < m_hdds.size(); ++i) {
        if (!m_hdds.at(i).checked)
            continue;
        // A disk that was not read whole is never sent to be erased.
        if (const QString why = http::formatRefusal(m_hdds.at(i), int(i + 1)); !why.isEmpty()) {
            showStatus(text("Format not sent").arg(why), true);
            return;
        }
        names << text("Format disk").arg(i + 1).arg(given(m_hdds.at(i).modelName));
        chosenSlots << int(i + 1);
    }
    if (names.isEmpty()) {
        showStatus(text("Format none ticked"), true);
        return;
    }
    const QString list = QLocale().createSeparatedList(names);
    if (!services().presenter().askQuestion(
            window(), text("Format question").arg(list, recorderTitle(record)),
            text("Button Erase"), text("Button Cancel"))) {
        showStatus(text("Format declined"));
        return;
    }
    for (QProgressBar *bar : std::as_const(m_bars))
        bar->hide();
    for (const int slot : std::as_const(chosenSlots)) {
        m_bars[slot - 1]->setValue(0);
        m_bars[slot - 1]->setFormat(text("Format bar").arg(slot) + QStringLiteral(": %p%"));
        m_bars[slot - 1]->show();
    }
    m_formatRunning = true;
    services().setFormatting(record);
    updateControls();
    showStatus(text("Format started").arg(list));
    const QList<THddInfo> hdds = m_hdds;
    // The poll counts the ticked disks from 1; the bars are the chosenSlots'.
    const QList<int> barOf = chosenSlots;
    runWithAccount(
        [record, hdds](HttpConfig &client, const RecorderAccount &account) {
            client.startFormatHdd(hdds, record, account.user, account.password);
        },
        [this, list, record](const HttpOutcome &outcome) { formatEnded(outcome, list, record); },
        [this, barOf](int hdd, const QString &value) {
            bool ok = false;
            const int percent = value.toInt(&ok);
            if (ok && hdd >= 1 && hdd <= barOf.size()) {
                QProgressBar *bar = m_bars[barOf[hdd - 1] - 1];
                bar->setValue(std::clamp(percent, 0, 100));
                // The disks before this one are done.
                for (int done = 0; done < hdd - 1; ++done)
                    m_bars[barOf[done] - 1]->setValue(100);
            }
            return true;
        },
        true);
    if (!services().run().isRunning()) {
        // No command went out (no password given, or the recorder is claimed).
        m_formatRunning = false;
        services().setFormatting(std::nullopt);
        updateControls();
    }
}

void StorageView::formatEnded(const HttpOutcome &outcome, const QString &names,
                              const TKelvaroReply &record)
{
    m_formatRunning = false;
    services().setFormatting(std::nullopt);
    updateControls();
    if (!hasRecorder() || !sameRecorder(*recorder(), record))
        return; // another recorder is shown now; its view reads it
    if (!outcome.finished) {
        showStatus(problemText(outcome, text("Thing format")), true);
        return;
    }
    for (QProgressBar *bar : std::as_const(m_bars)) {
        if (bar->isVisible())
            bar->setValue(100);
    }
    // Read again, so the view shows the disks as the format left them; the result stays said.
    m_result = text("Format done").arg(names, recorderTitle(record));
    load();
}

} // namespace scoutrel
