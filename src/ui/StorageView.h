#pragma once

#include "http/Records.h"
#include "ui/RecorderView.h"

#include <QList>

class QProgressBar;
class QPushButton;
class QTreeWidget;

// The recorder's storage: both slots (one on a one-slot recorder), each disk's model, device
// and size, and its partitions (capacity, used, free, recordable, status, file system). Format
// erases the ticked disks after a question that names the recorder and the disks (Cancel is
// the default), shows a bar per disk from the poll, and the result; only disks that were read
// can be ticked. While it runs the recorder's other views and its LAN apply wait.
namespace scoutrel {

class StorageView : public RecorderView {
    Q_OBJECT
public:
    explicit StorageView(ViewServices &services, QWidget *parent = nullptr);

    QString title() const override;
    void setLanguageText() override;
    const QList<THddInfo> &disks() const { return m_hdds; }
    bool isFormatRunning() const { return m_formatRunning; }
    // Ticks or unticks the disk of slot `slot` (from 1), as a click on its box does.
    void tickDisk(int slot, bool ticked);
    void format();

protected:
    void load() override;
    void clearContent() override;
    void updateControls() override;

private:
    void showDisks();
    void formatEnded(const HttpOutcome &outcome, const QString &names, const TKelvaroReply &record);

    QTreeWidget *m_tree = nullptr;
    QPushButton *m_format = nullptr;
    QList<QProgressBar *> m_bars;
    QList<THddInfo> m_hdds;
    bool m_formatRunning = false;
    QString m_result; // said after the next read
};

} // namespace scoutrel
