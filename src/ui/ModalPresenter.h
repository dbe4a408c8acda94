#pragma once

#include <QString>

class QDialog;
class QWidget;

// Every alert and modal dialog of the application goes through one presenter, so that tests
// can answer them at once and see what was shown. Both calls return when the run has ended.
namespace scoutrel {

class ModalPresenter {
public:
    virtual ~ModalPresenter() = default;

    // A warning on `window` (modal to that window) with one button; returns when dismissed.
    virtual void showWarning(QWidget *window, const QString &message,
                             const QString &buttonTitle) = 0;
    // Runs `dialog` modally until it ends; returns its QDialog::DialogCode.
    virtual int runModal(QDialog *dialog) = 0;
    // A question on `window` with two buttons; true for `goOn`. Closing it answers `goBack`,
    // which is also the default, so Enter pressed in a hurry changes nothing.
    virtual bool askQuestion(QWidget *window, const QString &message, const QString &goOn,
                             const QString &goBack) = 0;
    // A file to write, chosen by the user: `suggested` as the start, `filter` as the file
    // dialog takes it; "" when the user cancels.
    virtual QString askSaveFile(QWidget *window, const QString &title, const QString &suggested,
                                const QString &filter) = 0;
    // A file to read, chosen by the user; "" when the user cancels (or nothing can ask).
    virtual QString askOpenFile(QWidget *window, const QString &title, const QString &filter)
    {
        (void)window, (void)title, (void)filter;
        return QString();
    }
};

// The real presenter. While a run lasts, socket events wait (as in a modal run of the
// platform), our sockets' receive time-outs with them, while other timers and input go on.
class WidgetModalPresenter : public ModalPresenter {
public:
    void showWarning(QWidget *window, const QString &message, const QString &buttonTitle) override;
    int runModal(QDialog *dialog) override;
    bool askQuestion(QWidget *window, const QString &message, const QString &goOn,
                     const QString &goBack) override;
    QString askSaveFile(QWidget *window, const QString &title, const QString &suggested,
                        const QString &filter) override;
    QString askOpenFile(QWidget *window, const QString &title, const QString &filter) override;
};

} // namespace scoutrel
