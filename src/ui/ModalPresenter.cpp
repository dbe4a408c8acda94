#include "ui/ModalPresenter.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>

#include <vector>

namespace scoutrel {

namespace {

// Holds back socket events while a modal run lasts, as the platform's modal run mode does:
// a notifier that fires is switched off and its event dropped; at the end of the outermost
// run the notifiers are switched on again, and since their sockets are still readable (or
// writable) they fire then. Nothing is lost; the sockets see their data after the run.
class SocketEventHold : public QObject {
public:
    static void begin()
    {
        if (s_depth++ == 0)
            QCoreApplication::instance()->installEventFilter(instance());
    }
    static void end()
    {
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

// QDialog::exec() with socket events held back: the loop runs until the dialog finishes.
int runDialogLoop(QDialog *dialog)
{
    QPointer<QDialog> guard(dialog);
    SocketEventHold::begin();
    QEventLoop loop;
    QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    loop.exec(QEventLoop::DialogExec);
    SocketEventHold::end();
    return guard ? guard->result() : QDialog::Rejected;
}
}  // namespace

void WidgetModalPresenter::showWarning(QWidget *window, const QString &message,
                                       const QString &buttonTitle)
{
    QMessageBox box(QMessageBox::Warning, window ? window->windowTitle() : QString(), message,
                    QMessageBox::NoButton, window);
    QPushButton *close = box.addButton(buttonTitle, QMessageBox::AcceptRole);
    box.setDefaultButton(close);
    box.setEscapeButton(close);
    box.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    runDialogLoop(&box);
}

int WidgetModalPresenter::runModal(QDialog *dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    dialog->setWindowModality(Qt::ApplicationModal);
    return runDialogLoop(dialog);
}

}  // namespace scoutrel
