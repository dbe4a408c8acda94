#include "ui/ModalPresenter.h"

#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace scoutrel {

namespace {
// QDialog::exec() without socket events: the loop runs until the dialog finishes.
int runDialogLoop(QDialog *dialog)
{
    QPointer<QDialog> guard(dialog);
    QEventLoop loop;
    QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    loop.exec(QEventLoop::DialogExec | QEventLoop::ExcludeSocketNotifiers);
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
