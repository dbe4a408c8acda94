#pragma once

#include "discovery/TKelvaroReply.h"
#include "flow/HttpCommandRun.h"
#include "flow/KeptPasswords.h"
#include "platform/Timing.h"

#include <QObject>
#include <QString>

#include <optional>

class QWidget;

// What the views of the selected recorder share: the window's one HTTP engine (one command at
// a time: a new one abandons the old), the passwords that worked while the window runs, the
// presenter every question goes through, and the format under way, which the other views and
// the LAN apply of that recorder wait for. Main thread only.
namespace scoutrel {

class ModalPresenter;
class RecorderView;

class ViewServices : public QObject {
    Q_OBJECT
public:
    ViewServices(QWidget *window, ModalPresenter &presenter, Timing timing,
                 QObject *parent = nullptr);
    ~ViewServices() override;

    HttpCommandRun &run() { return m_run; }
    KeptPasswords &passwords() { return m_passwords; }
    ModalPresenter &presenter() { return m_presenter; }
    QWidget *window() const { return m_window; }
    const Timing &timing() const { return m_timing; }

    // The account for `record` from the credential dialog, naming the recorder: the user name
    // offered (the kept one, else the protocol settings' default), the focus in the password
    // field. `refused` opens it with the refusal said. None when cancelled.
    std::optional<RecorderAccount> askAccount(const TKelvaroReply &record, bool refused);

    // The view whose command runs now: it is told of a certificate pinned on the way.
    void setCommandOwner(RecorderView *view) { m_owner = view; }
    RecorderView *commandOwner() const { return m_owner; }

    // The recorder whose disks are being formatted, if any.
    const std::optional<TKelvaroReply> &formatting() const { return m_formatting; }
    bool isFormatting(const TKelvaroReply &record) const;
    void setFormatting(const std::optional<TKelvaroReply> &record);

signals:
    // A format began or ended.
    void formattingChanged();
    // A password was kept or forgotten.
    void passwordsChanged();

private:
    QWidget *m_window;
    ModalPresenter &m_presenter;
    Timing m_timing;
    HttpCommandRun m_run;
    KeptPasswords m_passwords;
    RecorderView *m_owner = nullptr;
    std::optional<TKelvaroReply> m_formatting;
};

// "Lobby (00:11:22:33:44:55)", or the MAC alone for a recorder without a name.
QString recorderTitle(const TKelvaroReply &record);
bool sameRecorder(const TKelvaroReply &a, const TKelvaroReply &b);

} // namespace scoutrel
