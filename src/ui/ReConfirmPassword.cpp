/*
 * Builds the credential dialog from its own form: setupUi() has to create the widgets before
 * bindOutlets() and windowDidLoad() work with them.
 */
#include "ui/ReConfirmPassword.h"

#include "support/HMLocalization.h"
#include "ui_ReConfirmPassword.h"

ReConfirmPassword::ReConfirmPassword(QWidget *parent)
    : confirmPassword(parent, NoLayout{}), m_reUi(std::make_unique<Ui::ReConfirmPassword>())
{
    m_reUi->setupUi(this);
    bindOutlets(*m_reUi);
    windowDidLoad();
}

ReConfirmPassword::~ReConfirmPassword() = default;

void ReConfirmPassword::windowDidLoad()
{
    // The base class sets up first, so the red refusal text is applied after it.
    confirmPassword::windowDidLoad();
    setLanguageText();
}

void ReConfirmPassword::setLanguageText()
{
    QPalette red = lbMessage1->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lbMessage1->setPalette(red);
    lbMessage1->setText(localization->localizedStringForKey(
        QStringLiteral("Invalid Username/Password Combination")));
}
