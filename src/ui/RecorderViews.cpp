/*
 * Builds the Storage, Cameras and Cloud pages on the window's tab widget, hands the selected
 * recorder and language changes on to them, and runs two jobs over the whole list: the cloud
 * status sweep and the site report. The pages share one ViewServices object, which holds the kept
 * passwords and the recorder being formatted; that recorder decides which tabs are enabled,
 * whether a LAN apply waits and whether closing asks first. searchFound() starts a sweep whose
 * signals lead to sweepProgress(), which passes each answered row to the list. saveReport()
 * settles the path and the passwords, then starts a gatherer whose finished signal leads to
 * writeReport().
 */
#include "ui/RecorderViews.h"

#include "config/ProtocolSettings.h"
#include "flow/SiteReport.h"
#include "flow/SiteReportGatherer.h"
#include "http/HttpFailureText.h"
#include "platform/HostInterfaces.h"
#include "platform/SecretWipe.h"
#include "support/HMLocalization.h"
#include "support/UtilMethod.h"
#include "ui/CamerasView.h"
#include "ui/CloudView.h"
#include "ui/ModalPresenter.h"
#include "ui/RecorderList.h"
#include "ui/StorageView.h"
#include "ui/ViewServices.h"
#include "ui/confirmPassword.h"

#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSaveFile>
#include <QShortcut>
#include <QStandardPaths>
#include <QTabWidget>
#include <QUrl>

namespace scoutrel {

QString noRecorderAnsweredText()
{
    QStringList searched;
    for (const HostInterface &entry : broadcastInterfaces())
        searched << QStringLiteral("%1 (%2)").arg(entry.name, entry.address.toString());
    // With no broadcast interface a dash fills the placeholder, so the help text never ends in an
    // empty list.
    return localText("No device found") + u' ' +
           localText("No device found help")
               .arg(searched.isEmpty() ? QStringLiteral("-")
                                       : QLocale().createSeparatedList(searched));
}

RecorderViews::RecorderViews(QWidget *window, QTabWidget &tabs, RecorderList &list,
                             ModalPresenter &presenter, Timing timing)
    : QObject(window), m_window(window), m_tabs(tabs), m_list(list), m_presenter(presenter),
      m_timing(timing), m_services(std::make_unique<ViewServices>(window, presenter, timing)),
      m_sweep(timing)
{
    // The views take a reference to the services, so these are built first, in the initializer
    // list. The order in m_views is the tab order after the LAN page.
    m_storage = new StorageView(*m_services, &tabs);
    m_cameras = new CamerasView(*m_services, &tabs);
    m_cloud = new CloudView(*m_services, &tabs);
    m_views = {m_storage, m_cameras, m_cloud};
    for (RecorderView *view : std::as_const(m_views))
        tabs.addTab(view, view->title());

    // Ctrl+1 to Ctrl+4, and the next or previous view from anywhere in the window (Ctrl+Tab
    // stays the key that leaves the list).
    for (int i = 0; i < 4; ++i) {
        // The same i is the offset from Key_1 and the tab index: i = 2 gives Ctrl+3 and page 2.
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), window);
        connect(shortcut, &QShortcut::activated, this, [this, i] { showView(i); });
    }
    auto *next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), window);
    connect(next, &QShortcut::activated, this,
            [this] { showView((m_tabs.currentIndex() + 1) % m_tabs.count()); });
    // Adding count() keeps the left side of % from going negative: with four pages, from page 0 it
    // is (0 + 4 - 1) % 4 = 3, where -1 % 4 would stay -1 and be refused by showView().
    auto *previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), window);
    connect(previous, &QShortcut::activated, this,
            [this] { showView((m_tabs.currentIndex() + m_tabs.count() - 1) % m_tabs.count()); });

    connect(&m_sweep, &ParallelRegStatusSweep::progress, this, &RecorderViews::sweepProgress);
    // The last signal runs the same slot, which picks up rows not passed on yet; the m_sweepShown
    // flags make a repeated call harmless.
    connect(&m_sweep, &ParallelRegStatusSweep::finished, this, &RecorderViews::sweepProgress);
    // A view with a problem to say is brought forward only by the user; the tab shows it.
    connect(m_services.get(), &ViewServices::formattingChanged, this, [this] {
        // During a format every page but Storage is disabled, the LAN page included. The pages are
        // enabled again once formatting() is empty.
        const bool formatting = m_services->formatting().has_value();
        for (int i = 0; i < m_tabs.count(); ++i) {
            if (m_tabs.widget(i) != m_storage)
                m_tabs.setTabEnabled(i, !formatting);
        }
    });
}

RecorderViews::~RecorderViews()
{
    // Both jobs are abandoned before anything they report to is taken apart. This object must be
    // destroyed before the tab widget, which as the pages' parent would otherwise have deleted
    // them already.
    m_sweep.abandon();
    if (m_gatherer)
        m_gatherer->abandon();
    // This emits through the services and may reach the views, so it runs while both still exist.
    forgetPasswords();
    // The views are the tab widget's, but they use the services: they go first.
    for (RecorderView *view : std::as_const(m_views))
        delete view;
    m_views.clear();
}

void RecorderViews::setLanguageText()
{
    for (RecorderView *view : std::as_const(m_views)) {
        view->setLanguageText();
        // The title is read after the view has changed language. The index is looked up by widget,
        // so it does not depend on the page's position.
        m_tabs.setTabText(m_tabs.indexOf(view), view->title());
    }
}

void RecorderViews::setRecorder(const std::optional<TKelvaroReply> &record)
{
    for (RecorderView *view : std::as_const(m_views))
        view->setRecorder(record);
}

void RecorderViews::showView(int index)
{
    // The shortcuts work whatever state the tabs are in, so a missing page and one disabled during
    // a format are both refused here.
    if (index < 0 || index >= m_tabs.count() || !m_tabs.isTabEnabled(index))
        return;
    m_tabs.setCurrentIndex(index);
}

void RecorderViews::searchFound(const QList<TKelvaroReply> &records)
{
    // One flag for each record, in the order of the sweep's rows. They are reset before start(),
    // so that a signal raised during it does not meet the flags of the previous search.
    m_sweepShown = QList<bool>(records.size(), false);
    m_sweep.start(records);
}

void RecorderViews::sweepProgress()
{
    const QList<ParallelRegStatusSweep::Row> &rows = m_sweep.rows();
    for (qsizetype i = 0; i < rows.size() && i < m_sweepShown.size(); ++i) {
        const ParallelRegStatusSweep::Row &row = rows.at(i);
        // A row not asked yet is left for a later signal; one already passed on is not sent to the
        // list again.
        if (!row.asked || m_sweepShown.at(i))
            continue;
        m_sweepShown[i] = true;
        // Stays empty for a 2xx answer. A request that failed is described by its error, a 404
        // reads as a view the recorder does not offer, and another status, such as 500, is shown
        // by its number.
        QString problem;
        if (row.error)
            problem = http::describeFailure(*row.error, kCmdGetRegStatus);
        else if (row.httpStatus < 200 || row.httpStatus >= 300)
            problem = row.httpStatus == 404
                          ? localText("View not offered").arg(localText("Thing cloud"))
                          : localText("List cloud status").arg(row.httpStatus);
        m_list.setCloudStatus(row.record, row.regStatus, problem);
    }
}

bool RecorderViews::isReporting() const
{
    // The gatherer stays after it finishes, until the next report replaces it, so its existence
    // alone does not mean a report is running.
    return m_gatherer && m_gatherer->isRunning();
}

void RecorderViews::saveReport()
{
    // A second start would replace m_gatherer and destroy the one still at work.
    if (isReporting())
        return;
    // A copy, so the report covers the recorders listed now even if the list changes while the
    // dialogs are open.
    const QList<TKelvaroReply> records = m_list.shownRecords();
    if (records.isEmpty()) {
        m_presenter.showWarning(m_window, localText("Report nothing"), localText("Button Close"));
        return;
    }
    const QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    const QString path = m_presenter.askSaveFile(
        m_window, localText("Report title"), documents.filePath(QStringLiteral("site-report.html")),
        localText("Report filter"));
    if (path.isEmpty())
        return;
    // One password for the recorders whose own is not kept, asked once.
    std::optional<RecorderAccount> shared;
    const bool allKept =
        std::all_of(records.begin(), records.end(), [this](const TKelvaroReply &r) {
            return m_services->passwords().accountFor(r).has_value();
        });
    if (!allKept) {
        confirmPassword dialog(m_window);
        dialog.lbTitle->setText(localText("Report password").arg(records.size()));
        dialog.setUserName(ProtocolSettings::shared().defaultUserName());
        dialog.edPassword->setFocus();
        // Cancelling here gives up the whole report, also for the recorders whose password is
        // kept.
        if (m_presenter.runModal(&dialog) != QDialog::Accepted)
            return;
        shared = RecorderAccount{dialog.UserName, dialog.PassWord};
        wipe(dialog.PassWord);
    }
    m_reportPath = path;
    m_gatherer = std::make_unique<SiteReportGatherer>(m_timing);
    // The callbacks below hold this reference. m_services is declared before m_gatherer, so it is
    // destroyed after it.
    KeptPasswords &kept = m_services->passwords();
    // An account that a recorder accepted is kept, the shared one too, so a later report need not
    // ask for it again.
    m_gatherer->onAccepted = [&kept](const TKelvaroReply &record, const RecorderAccount &account) {
        kept.keep(record, account);
    };
    // Connected before start(), so that a gatherer finishing at once is still heard.
    connect(m_gatherer.get(), &SiteReportGatherer::finished, this,
            [this] { writeReport(m_reportPath); });
    m_gatherer->start(
        records, m_list.originOf(),
        [&kept, shared](const TKelvaroReply &record) -> std::optional<RecorderAccount> {
            // The recorder's own account goes before the shared one. It is looked up when the
            // gatherer asks, so after forgetPasswords() during a run only the shared one is left,
            // or none.
            if (std::optional<RecorderAccount> own = kept.accountFor(record))
                return own;
            return shared;
        });
}

void RecorderViews::writeReport(const QString &path)
{
    const QList<RecorderReport> &reports = m_gatherer->reports();
    // Only the ending chooses the format: "site.CSV" gives CSV, any other name HTML.
    const bool csv = path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    const QByteArray contents =
        csv ? siteReportCsv(reports) : siteReportHtml(reports, QDateTime::currentDateTimeUtc());
    // QSaveFile replaces the target only in commit(), so a failed or short write leaves an
    // existing report as it was.
    QSaveFile file(path);
    const bool written =
        file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit();
    // Counts the reports with nothing in notRead: of five reports, two with an entry there, read
    // is 3.
    int read = 0;
    for (const RecorderReport &report : reports)
        read += report.notRead.isEmpty();
    // The path is filled in last, so a "%1" inside it is not taken for a placeholder. The failure
    // text gets both its values in one call for the same effect.
    m_presenter.showWarning(m_window,
                            written ? localText("Report saved")
                                          .arg(reports.size())
                                          .arg(read)
                                          .arg(QDir::toNativeSeparators(path))
                                    : localText("Report failed").arg(path, file.errorString()),
                            localText("Button Close"));
}

void RecorderViews::forgetPasswords()
{
    // Forgotten first, so whoever hears the signal finds the passwords gone.
    m_services->passwords().forgetAll();
    emit m_services->passwordsChanged();
}

bool RecorderViews::mayClose()
{
    // Without a format the window closes unasked; otherwise the user's answer is the result.
    const std::optional<TKelvaroReply> &formatting = m_services->formatting();
    if (!formatting)
        return true;
    return m_presenter.askQuestion(m_window,
                                   localText("Close during format").arg(recorderTitle(*formatting)),
                                   localText("Button Close anyway"), localText("Button Cancel"));
}

void RecorderViews::openWebPage(const TKelvaroReply &record)
{
    const QString url = QStringLiteral("http://%1:%2")
                            .arg(UtilMethod::ipToString(record.ip))
                            .arg(UtilMethod::bytesToInt(record.httpPort));
    // The address is shown so it can be copied into a browser by hand.
    if (!QDesktopServices::openUrl(QUrl(url)))
        m_presenter.showWarning(m_window, localText("No browser").arg(url),
                                localText("Button Close"));
}

bool RecorderViews::applyWaits(const TKelvaroReply &record)
{
    // Only the recorder being formatted waits; others can still be applied. On true the user has
    // already been told, so the caller just stops.
    if (!m_services->isFormatting(record))
        return false;
    m_presenter.showWarning(m_window, localText("Format running").arg(recorderTitle(record)),
                            localText("Button Close"));
    return true;
}

} // namespace scoutrel
