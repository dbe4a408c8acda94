/*
 * Drives a login dialog: it fills the bound widgets with localized texts and turns button clicks
 * into calls on a delegate. The order of setup matters: the layout creates the widgets,
 * bindOutlets() copies their pointers, and windowDidLoad() fetches the localization and connects
 * the signals. The setters use both the outlets and the localization, so they may be called only
 * after that.
 */
#include "ui/confirmPassword.h"

#include "config/ProtocolSettings.h"
#include "flow/ConfigClient.h"
#include "support/HMLocalization.h"
#include "ui/ConfirmPasswordDelegate.h"
#include "ui_confirmPassword.h"

confirmPassword::confirmPassword(QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::confirmPassword>())
{
    m_ui->setupUi(this);
    bindOutlets(*m_ui);
    // A virtual call made in a constructor runs this class's version, not an override in a derived
    // dialog.
    windowDidLoad();
}

// Leaves every outlet and the localization null until the derived constructor has bound its form
// and called windowDidLoad().
confirmPassword::confirmPassword(QWidget *parent, NoLayout) : QDialog(parent) {}

// Defined here because the unique_ptr needs the complete Ui::confirmPassword to delete it.
confirmPassword::~confirmPassword() = default;

void confirmPassword::windowDidLoad()
{
    // Must come first: setLanguageText() reads it.
    localization = HMLocalization::sharedInstance();
    connectActions();
    setLanguageText();
    edPassword->setText(QString());
    edUserName->setFocus();
}

void confirmPassword::connectActions()
{
    connect(lbOK, &QPushButton::clicked, this, &confirmPassword::onOK);
    connect(lbCancel, &QPushButton::clicked, this, &confirmPassword::onCancel);
    // The password field's action: the user starts typing a new password.
    connect(edPassword, &QLineEdit::textEdited, this, &confirmPassword::onPasswordKeyIn);
}

void confirmPassword::setLanguageText()
{
    // A short title: the window manager cuts a long one; the heading says the rest.
    setWindowTitle(localization->localizedStringForKey(QStringLiteral("Dialog title")));
    lbTitle->setText(localization->localizedStringForKey(QStringLiteral("SetupSetPwd Text")));
    lbUserName->setText(localization->localizedStringForKey(QStringLiteral("SetupSetPwd Admin")));
    lbPassword->setText(localization->localizedStringForKey(QStringLiteral("SetupSetPwd Pwd")));
    lbOK->setText(localization->localizedStringForKey(QStringLiteral("Button Ok")));
    lbCancel->setText(localization->localizedStringForKey(QStringLiteral("Button Cancel")));
}

void confirmPassword::setRecorder(const QString &name, const QString &address, const QString &mac)
{
    // The three texts go in with one arg() call, so a "%2" inside a recorder's name is not
    // replaced in its turn.
    const QString recorder = localization->localizedStringForKey(QStringLiteral("Dialog recorder"))
                                 .arg(name.isEmpty() ? mac : name, address, mac);
    // Built anew from the heading, so a second call replaces the recorder line; a later
    // setLanguageText() drops it.
    lbTitle->setText(localization->localizedStringForKey(QStringLiteral("SetupSetPwd Text")) +
                     u'\n' + recorder);
}

void confirmPassword::setRecorderCount(int count)
{
    lbTitle->setText(
        localization->localizedStringForKey(QStringLiteral("SetupSetPwd Text")) + u'\n' +
        localization->localizedStringForKey(QStringLiteral("Dialog recorders")).arg(count));
}

void confirmPassword::setUserName(const QString &userName)
{
    // Nothing typed yet: the recorders' administrator as the protocol settings name it.
    edUserName->setText(userName.isEmpty() ? scoutrel::ProtocolSettings::shared().defaultUserName()
                                           : userName);
    // With a name already filled in, only the password is left to type.
    if (!edUserName->text().isEmpty())
        edPassword->setFocus();
}

void confirmPassword::clearAllMessage()
{
    lbMessage1->setText(QString());
}

void confirmPassword::onPasswordKeyIn()
{
    clearAllMessage();
}

void confirmPassword::onOK()
{
    if (edUserName->text().isEmpty()) {
        // An empty user name would go out with the settings, and the recorder's refusal
        // would then say nothing of it.
        refuseEmptyUserName();
        return;
    }
    // Stored before the delegate is called, so it can also read them from the dialog.
    PassWord = edPassword->text();
    UserName = edUserName->text();
    if (theDelegate)
        theDelegate->passInformation(UserName, PassWord);
    QDialog::accept();
}

void confirmPassword::refuseEmptyUserName()
{
    QPalette red = lbMessage1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lbMessage1->setPalette(red);
    lbMessage1->setText(localization->localizedStringForKey(QStringLiteral("User name empty"))
                            .arg(scoutrel::ProtocolSettings::shared().defaultUserName()));
    edUserName->setFocus();
}

void confirmPassword::onCancel()
{
    if (theDelegate)
        theDelegate->onCancelClicked();
    if (tevoroConfig)
        tevoroConfig->close();
    // The base version is named on purpose: reject() is overridden to call onCancel(), and a plain
    // call would recurse without end.
    QDialog::reject();
}

void confirmPassword::reject()
{
    onCancel();
}
