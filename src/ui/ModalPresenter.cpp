#include "ui/ModalPresenter.h"

#include "platform/EventHold.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>

#include <vector>

namespace scoutrel {

namespace {

// Holds back socket events while a modal run lasts, as the platform's modal run mode does.
// Our UDP sockets deliver from their reader threads through posted calls, which EventHold
// keeps back in order. Qt's own sockets (the HTTP client's) deliver through notifiers: a
// notifier that fires is switched off and its event dropped; at the end of the outermost run
// the notifiers are switched on again, and since their sockets are still readable (or
// writable) they fire then. Nothing is lost; the sockets see their data after the run.
class SocketEventHold : public QObject {
public:
    static void begin()
    {
        EventHold::begin();
        if (s_depth++ == 0)
            QCoreApplication::instance()->installEventFilter(instance());
    }
    static void end()
    {
        EventHold::end();
        if (--s_depth > 0)
            return;
        QCoreApplication::instance()->removeEventFilter(instance());
        std::vector<QPointer<QSocketNotifier>> held;
        held.swap(instance()->m_held);
        for (const QPointer<QSocketNotifier> &notifier : held)
            if (notifier)
                notifier->setEnabled(true);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::SockAct)
            return false;
        auto *notifier = qobject_cast<QSocketNotifier *>(watched);
        if (!notifier)
            return false;
        notifier->setEnabled(false);
        m_held.emplace_back(notifier);
        return true;
    }

private:
    static SocketEventHold *instance()
    {
        static SocketEventHold hold;
        return &hold;
    }
    std::vector<QPointer<QSocketNotifier>> m_held;
    static inline int s_depth = 0;
};

// For the length of one modal run, however the run ends.
class SocketEventHoldScope {
public:
    SocketEventHoldScope() { SocketEventHold::begin(); }
    ~SocketEventHoldScope() { SocketEventHold::end(); }
    SocketEventHoldScope(const SocketEventHoldScope &) = delete;
    SocketEventHoldScope &operator=(const SocketEventHoldScope &) = delete;
};

// Ends the run when the dialog is put away (hidden, not minimised), as QDialog::exec() does.
class HideWatch : public QObject {
public:
    HideWatch(QDialog *dialog, QEventLoop *loop) : m_loop(loop)
    {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && !static_cast<QWidget *>(watched)->isVisible())
            m_loop->quit();
        return false;
    }

private:
    QEventLoop *m_loop;
};

// QDialog::exec() with socket events held back: the loop runs until the dialog finishes, is
// put away or is destroyed. A dialog put away without done() (hidden by code, or a close
// that bypassed it) is rejected, so that its owner hears a Cancel rather than nothing.
int runDialogLoop(QDialog *dialog)
{
    QPointer<QDialog> guard(dialog);
    SocketEventHoldScope hold;
    QEventLoop loop;
    bool finished = false;
    QObject::connect(dialog, &QDialog::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    HideWatch watch(dialog, &loop);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    loop.exec(QEventLoop::DialogExec);
    if (guard && !finished)
        guard->reject();
    return guard ? guard->result() : QDialog::Rejected;
}
} // namespace

void WidgetModalPresenter::showWarning(QWidget *window, const QString &message,
                                       const QString &buttonTitle)
{
    QMessageBox box(QMessageBox::Warning, window ? window->windowTitle() : QString(), message,
                    QMessageBox::NoButton, window);
    // An address in the text can be selected and copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton *close = box.addButton(buttonTitle, QMessageBox::AcceptRole);
    box.setDefaultButton(close);
    box.setEscapeButton(close);
    box.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    runDialogLoop(&box);
}

bool WidgetModalPresenter::askQuestion(QWidget *window, const QString &message, const QString &goOn,
                                       const QString &goBack)
{
    QMessageBox box(QMessageBox::Question, window ? window->windowTitle() : QString(), message,
                    QMessageBox::NoButton, window);
    QPushButton *yes = box.addButton(goOn, QMessageBox::AcceptRole);
    QPushButton *no = box.addButton(goBack, QMessageBox::RejectRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    runDialogLoop(&box);
    return box.clickedButton() == yes;
}

QString WidgetModalPresenter::askSaveFile(QWidget *window, const QString &title,
                                          const QString &suggested, const QString &filter)
{
    QFileDialog dialog(window, title, suggested, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    if (runDialogLoop(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

QString WidgetModalPresenter::askOpenFile(QWidget *window, const QString &title,
                                          const QString &filter)
{
    QFileDialog dialog(window, title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    if (runDialogLoop(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

int WidgetModalPresenter::runModal(QDialog *dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    dialog->setWindowModality(Qt::ApplicationModal);
    return runDialogLoop(dialog);
}

} // namespace scoutrel
