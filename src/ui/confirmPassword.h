#pragma once

#include <QDialog>

#include <memory>

class ConfirmPasswordDelegate;
class HMLocalization;
class QLabel;
class QLineEdit;
class QPushButton;
namespace scoutrel {
class ConfigClient;
}
namespace Ui {
class confirmPassword;
}

// Asks for the recorder's administrator user name and password. It never talks to the
// recorder: OK hands the two texts to the delegate, Cancel tells the delegate, and either
// ends the modal run. The window's close control and Escape act as Cancel; Enter is OK.
class confirmPassword : public QDialog {
    Q_OBJECT

public:
    explicit confirmPassword(QWidget *parent = nullptr);
    ~confirmPassword() override;

    // Not owned; the opener outlives the dialog.
    void setDelegate(ConfirmPasswordDelegate *delegate) { theDelegate = delegate; }
    ConfirmPasswordDelegate *delegate() const { return theDelegate; }
    // A client to close at Cancel, or none.
    void setTevoroConfig(scoutrel::ConfigClient *config) { tevoroConfig = config; }

    void setLanguageText();
    void clearAllMessage();

    // Names the recorder asked about under the title ("Lobby at 10.77.0.50 (00:11:...)").
    void setRecorder(const QString &name, const QString &address, const QString &mac);
    // The one account asked for all `count` recorders of a plan.
    void setRecorderCount(int count);
    // The user name typed last time, so a second try needs only the password; with none, the
    // protocol settings' administrator user name.
    void setUserName(const QString &userName);
    void onPasswordKeyIn();
    void onOK();
    void onCancel();

    // Escape and the close control come here.
    void reject() override;

    // Outlets.
    QLabel *lbTitle = nullptr;
    QLabel *lbMessage1 = nullptr;
    QLabel *lbPassword = nullptr;
    QLabel *lbUserName = nullptr;
    QLineEdit *edPassword = nullptr;
    QLineEdit *edUserName = nullptr;
    QPushButton *lbCancel = nullptr;
    QPushButton *lbOK = nullptr;

    QString PassWord;
    QString UserName;

protected:
    struct NoLayout {};
    // For a dialog of the same kind with a layout of its own: it binds the outlets, then
    // calls windowDidLoad().
    confirmPassword(QWidget *parent, NoLayout);

    template <class Form> void bindOutlets(Form &form)
    {
        lbTitle = form.lbTitle;
        lbMessage1 = form.lbMessage1;
        lbPassword = form.lbPassword;
        lbUserName = form.lbUserName;
        edPassword = form.edPassword;
        edUserName = form.edUserName;
        lbCancel = form.lbCancel;
        lbOK = form.lbOK;
    }
    virtual void windowDidLoad();

    ConfirmPasswordDelegate *theDelegate = nullptr;
    HMLocalization *localization = nullptr;
    scoutrel::ConfigClient *tevoroConfig = nullptr;

private:
    void connectActions();
    // OK with no user name: the dialog stays, saying so in lbMessage1.
    void refuseEmptyUserName();

    std::unique_ptr<Ui::confirmPassword> m_ui;
};
