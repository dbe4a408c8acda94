#pragma once

#include "discovery/TKelvaroReply.h"
#include "ui/PlanPreview.h"

#include <QHostAddress>
#include <QList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

// Addresses for several recorders at once: a first address, a netmask and a gateway (or DHCP
// for all) handed out over the selected recorders in list order, into a preview of the plan
// (PlanPreview) that can be edited row by row, opened from a plan file and saved as one; a
// bar and a note line for the plan's run. It shows and reads; running the plan is
// BatchApply's. Main thread only.
namespace scoutrel {

class BatchPanel : public QWidget {
    Q_OBJECT
public:
    explicit BatchPanel(QWidget *parent = nullptr);

    // The recorders Assign hands addresses to, in list order, and every recorder listed
    // (whose addresses are not free).
    void setSelection(const QList<TKelvaroReply> &selected, const QList<TKelvaroReply> &listed);
    int selectionSize() const { return int(m_selected.size()); }
    // This computer's addresses, which are never handed out.
    void setHostAddresses(const QList<QHostAddress> &addresses) { m_hosts = addresses; }
    // The preview's rows from the selection and the first address, netmask and gateway.
    void assign();

    PlanPreview &preview() { return m_preview; }
    // Under the preview: why the plan cannot run, or how its run went.
    void showNote(const QString &text);
    QString note() const;
    // The plan runs: nothing may be edited, and the bar counts `steps`.
    void setRunning(bool running, int steps = 0);
    void setProgress(int done);
    bool isRunning() const { return m_running; }

    void setLanguageText();

signals:
    void openRequested();
    void saveRequested();
    void applyRequested();
    // The preview's rows were edited, assigned or replaced.
    void planChanged();
    // The note line got a text that screen readers should say now.
    void noteShown(QWidget *line);

private:
    void updateControls();

    PlanPreview m_preview;
    QList<TKelvaroReply> m_selected;
    QList<TKelvaroReply> m_listed;
    QList<QHostAddress> m_hosts;
    bool m_running = false;

    QLabel *m_caption = nullptr;
    QCheckBox *m_allDhcp = nullptr;
    QLabel *m_firstLabel = nullptr, *m_maskLabel = nullptr, *m_gatewayLabel = nullptr;
    QLineEdit *m_first = nullptr, *m_mask = nullptr, *m_gateway = nullptr;
    QPushButton *m_assign = nullptr, *m_open = nullptr, *m_save = nullptr, *m_apply = nullptr;
    QTableView *m_table = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_note = nullptr;
};

} // namespace scoutrel
