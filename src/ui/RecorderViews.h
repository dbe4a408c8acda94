#pragma once

#include "discovery/TKelvaroReply.h"
#include "flow/ParallelRegStatusSweep.h"
#include "platform/Timing.h"

#include <QList>
#include <QObject>

#include <memory>
#include <optional>

class QTabWidget;
class QWidget;

// The views of the selected recorder beside its LAN settings, as the pages of the window's
// tab widget: LAN (the window's own panel, first), Storage, Cameras and Cloud. Ctrl+1 to
// Ctrl+4 choose one, Ctrl+PageDown and Ctrl+PageUp go to the next and the previous. It also
// fills the list's Cloud column with the registration-status sweep after each search, writes
// the site report, and forgets the kept passwords. Main thread only.
namespace scoutrel {

// "No recorder answered the search. Searched on eth0 (192.168.1.20). Check ...": where the
// search went, so that a wrong interface can be told from a silent network.
QString noRecorderAnsweredText();

class CamerasView;
class CloudView;
class ModalPresenter;
class RecorderList;
class RecorderView;
class SiteReportGatherer;
class StorageView;
class ViewServices;

class RecorderViews : public QObject {
    Q_OBJECT
public:
    // `tabs` holds the LAN panel as its first page; none is owned.
    RecorderViews(QWidget *window, QTabWidget &tabs, RecorderList &list, ModalPresenter &presenter,
                  Timing timing);
    ~RecorderViews() override;

    ViewServices &services() { return *m_services; }
    StorageView &storage() { return *m_storage; }
    CamerasView &cameras() { return *m_cameras; }
    CloudView &cloud() { return *m_cloud; }

    // The selected recorder changed (none: the neutral panels).
    void setRecorder(const std::optional<TKelvaroReply> &record);
    // Shows the view at `index` (0 LAN, 1 Storage, 2 Cameras, 3 Cloud).
    void showView(int index);
    // A search found `records`: the Cloud column is read for them.
    void searchFound(const QList<TKelvaroReply> &records);
    const ParallelRegStatusSweep &cloudSweep() const { return m_sweep; }

    // Asks where, and writes the report of the recorders listed (as filtered).
    void saveReport();
    bool isReporting() const;
    SiteReportGatherer *reportGatherer() const { return m_gatherer.get(); }
    void forgetPasswords();

    // Whether the window may close now: during a format it asks first.
    bool mayClose();
    // Whether the LAN apply of `record` must wait (its disks are being formatted); says so.
    bool applyWaits(const TKelvaroReply &record);

    // The recorder's own web page in the browser; its address to copy when none opens.
    void openWebPage(const TKelvaroReply &record);

    void setLanguageText();

private:
    void sweepProgress();
    void writeReport(const QString &path);

    QWidget *m_window;
    QTabWidget &m_tabs;
    RecorderList &m_list;
    ModalPresenter &m_presenter;
    Timing m_timing;
    std::unique_ptr<ViewServices> m_services;
    StorageView *m_storage = nullptr;
    CamerasView *m_cameras = nullptr;
    CloudView *m_cloud = nullptr;
    QList<RecorderView *> m_views;
    ParallelRegStatusSweep m_sweep;
    QList<bool> m_sweepShown;
    std::unique_ptr<SiteReportGatherer> m_gatherer;
    QString m_reportPath;
};

} // namespace scoutrel
