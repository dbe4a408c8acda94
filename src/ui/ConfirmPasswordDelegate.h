#pragma once

#include <QString>

// What a credential dialog hands back. Both operations are optional: the default bodies drop
// the event.
class ConfirmPasswordDelegate {
public:
    virtual ~ConfirmPasswordDelegate() = default;
    // The user confirmed; either text may be empty.
    virtual void passInformation(const QString &userName, const QString &password)
    {
        (void)userName;
        (void)password;
    }
    virtual void onCancelClicked() {}
};
