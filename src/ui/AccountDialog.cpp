/*
 * Builds the account dialog in code, checks its fields on OK and hands the answers out through
 * accessors. The choice between a typed and a generated password steers three places: which fields
 * are enabled, which checks onOK() makes and what newPassword() returns. A caller reads the
 * passwords after the dialog is accepted and before wipeFields(), which empties them; the
 * destructor wipes them again in case nobody did.
 */
#include "ui/AccountDialog.h"

#include "config/ProtocolSettings.h"
#include "platform/SecretWipe.h"
#include "support/HMLocalization.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// What a recorder's account fields hold: 64 bytes of Base64, 48 of UTF-8 text.
constexpr qsizetype kFieldText = 48;

// Returns the widget with its own type, so that creating, naming and storing it fit in one
// expression.
template <typename T> T *named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLineEdit *secretField(QWidget *parent, const char *name)
{
    QLineEdit *field = named(new QLineEdit(parent), name);
    field->setEchoMode(QLineEdit::Password);
    return field;
}

} // namespace

AccountDialog::AccountDialog(int recorders, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(localText("Change password title"));
    m_title = named(new QLabel(localText("Change password text").arg(recorders), this), "lbTitle");
    m_title->setWordWrap(true);
    m_message = named(new QLabel(this), "lbMessage1");
    m_message->setWordWrap(true);
    QPalette red = m_message->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_message->setPalette(red);
    m_current = secretField(this, "edCurrentPassword");
    m_user = named(new QLineEdit(scoutrel::ProtocolSettings::shared().defaultUserName(), this),
                   "edNewUser");
    m_typed = named(new QRadioButton(localText("Change password typed"), this), "rbTyped");
    m_generate =
        named(new QRadioButton(localText("Change password generated"), this), "rbGenerated");
    // Radio buttons with the same parent exclude each other, so checking this one settles the
    // pair. The password fields start enabled, which matches it before the handler below is
    // connected.
    m_typed->setChecked(true);
    m_password = secretField(this, "edNewPassword");
    m_again = secretField(this, "edNewPasswordAgain");
    m_ok = named(new QPushButton(localText("Button Ok"), this), "lbOK");
    m_cancel = named(new QPushButton(localText("Button Cancel"), this), "lbCancel");
    m_ok->setDefault(true);

    auto *form = new QFormLayout;
    form->addRow(localText("Change password current"), m_current);
    form->addRow(localText("Change password new user"), m_user);
    form->addRow(m_typed);
    form->addRow(localText("Change password new"), m_password);
    form->addRow(localText("Change password again"), m_again);
    form->addRow(m_generate);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_message);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // toggled() also fires when the button is switched off, so this one connection both disables
    // and enables the fields.
    connect(m_generate, &QRadioButton::toggled, this, [this](bool generate) {
        m_password->setEnabled(!generate);
        m_again->setEnabled(!generate);
    });
    connect(m_ok, &QPushButton::clicked, this, &AccountDialog::onOK);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_current->setFocus();
}

// The child widgets are deleted by the base class after this body, so the fields still exist here.
AccountDialog::~AccountDialog()
{
    wipeFields();
}

QString AccountDialog::currentPassword() const
{
    return m_current->text();
}

QString AccountDialog::newUser() const
{
    return m_user->text();
}

bool AccountDialog::generated() const
{
    return m_generate->isChecked();
}

// Text typed before switching to a generated password stays in the disabled field, so it is held
// back here.
QString AccountDialog::newPassword() const
{
    return generated() ? QString() : m_password->text();
}

// The text is taken before the clear, which would leave nothing to wipe, and wiped after it, when
// the field has let go of it. The user name is not touched.
void AccountDialog::wipeFields()
{
    for (QLineEdit *field : {m_current, m_password, m_again}) {
        QString text = field->text();
        field->clear();
        scoutrel::wipe(text);
    }
}

// The first check that fails gives the message. Lengths count UTF-8 bytes, not characters: 25
// letters "é" take 50 bytes and are refused, though 48 plain ASCII letters pass. The password
// checks are skipped for a generated one, and an empty current password is let through.
void AccountDialog::onOK()
{
    const char *problem = nullptr;
    if (m_user->text().isEmpty() || m_user->text().toUtf8().size() > kFieldText)
        problem = "Change password user problem";
    else if (!generated() && m_password->text().isEmpty())
        problem = "Change password empty";
    else if (!generated() && m_password->text() != m_again->text())
        problem = "Change password mismatch";
    else if (!generated() && m_password->text().toUtf8().size() > kFieldText)
        problem = "Change password too long";
    if (!problem) {
        accept();
        return;
    }
    const QString text = localText(problem);
    // Not each text has a place for the limit, and arg() without a place marker logs a warning.
    m_message->setText(text.contains(QLatin1String("%1")) ? text.arg(kFieldText) : text);
}
