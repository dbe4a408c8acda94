#pragma once

#include "ui/confirmPassword.h"

namespace Ui {
class ReConfirmPassword;
}

// The credential dialog after typed credentials were refused: the same dialog, opening with
// the refusal message in red, which goes once the user types a new password.
class ReConfirmPassword : public confirmPassword {
    Q_OBJECT

public:
    explicit ReConfirmPassword(QWidget *parent = nullptr);
    ~ReConfirmPassword() override;

    void setLanguageText();

    QString wrongMessage;

protected:
    void windowDidLoad() override;

private:
    std::unique_ptr<Ui::ReConfirmPassword> m_reUi;
};
