#pragma once

#include "platform/Timing.h"
#include "support/RecorderChangeLock.h"

#include <QObject>

#include <memory>
#include <vector>

class QAction;
class QWidget;

// "Change password…" for the selected recorders, with the rules of set-account: the new
// password typed twice, or one generated for each recorder and written to a file the user
// picks (created with mode 0600, refused when it exists) before it goes out; a question
// before a version 1 recorder is given a password anyone on the network can read; version
// 1.5 recorders reported as unsupported. The changes run through AccountChangeRun, each
// proved by a check with the new account; the Default account column and one message say
// how each went. Main thread only.
namespace scoutrel {

class AccountChangeRun;
class AccountFile;
class ModalPresenter;
class RecorderList;

class PasswordChange : public QObject {
    Q_OBJECT
public:
    // None of these is owned; all outlive this.
    PasswordChange(QWidget *window, ModalPresenter &presenter, RecorderList &list, Timing timing);
    ~PasswordChange() override;

    QAction *action() const { return m_action; }
    void start();
    bool isRunning() const { return m_run != nullptr; }
    void setLanguageText();

signals:
    void finished();

private:
    void report();

    QWidget *m_window;
    ModalPresenter &m_presenter;
    RecorderList &m_list;
    Timing m_timing;
    QAction *m_action = nullptr;
    std::unique_ptr<AccountFile> m_file;
    std::unique_ptr<AccountChangeRun> m_run;
    std::vector<RecorderChangeLock> m_claims; // for the run, as set-account takes them
};

} // namespace scoutrel
