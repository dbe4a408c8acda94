#pragma once

#include <QString>

// What the apply asks of its front (the main window, or the command line). Every operation
// has an empty default body. The operations marked "may block" may run a modal dialog, an
// alert or a terminal prompt before they return; the apply pauses its countdown around them.
namespace scoutrel {

class ApplyFlowFront {
public:
    virtual ~ApplyFlowFront() = default;

    // About, Refresh, Configuration, Apply and the DHCP combo box off or on.
    virtual void disableButton() {}
    virtual void enableButton() {}
    // The twelve address fields off or on.
    virtual void disableLANEditable() {}
    virtual void enableLANEditable() {}

    // lbIpNote: a row of address fields failed its rule. `key` is the text-table key,
    // `text` what the table gives for it.
    virtual void showAddressError(const QString &key, const QString &text)
    {
        (void)key;
        (void)text;
    }
    virtual void clearAddressError() {} // lbIpNote = ""

    // lbWarning: the countdown line, in red, once per tick; cleared at its end or a failure.
    virtual void showCountdown(const QString &text) { (void)text; }
    virtual void clearWarning() {}

    // A credential check is under way (each of its attempts waits the receive window), or
    // it has come to an end, whatever its outcome.
    virtual void credentialCheckStarted() {}
    virtual void credentialCheckEnded() {}

    // May block. The default credentials were refused: ask for a user name and password and
    // answer with ApplyFlow::passInformation or ApplyFlow::onCancelClicked (the window's
    // confirmPassword dialog). A front that answers neither leaves the apply waiting for the
    // countdown's end.
    virtual void askFirstCredentials() {}
    // May block. Credentials from a previous answer were refused: ask again, with the refusal
    // shown (the window's ReConfirmPassword dialog); answered the same way.
    virtual void askCredentialsAgain() {}

    // May block. The "Check network Failed" alert alone: the apply has already stopped the
    // countdown, cleared the warning and set the address fields; it switches the buttons on
    // after this returns.
    virtual void showNetworkError() {}
    // May block. The recorder refused the settings request (result code 2); shown the same
    // way as the network error, with the refusal as the message.
    virtual void showSettingsRefused() {}
    // May block. The recorder's answer could be taken neither as accepted nor as refused:
    // `reason` says why (a result code other than 0 and 2, with its number, or two answers
    // in the recorder's name that disagree). The apply has stopped as for the network error.
    virtual void showAnswerNotTaken(const QString &reason) { (void)reason; }
    // The recorder accepted the settings request; the countdown goes on.
    virtual void settingsAccepted() {}
    // May block. The settings request went out and no whole answer came back (none, or one
    // cut short): the recorder may have taken the settings and be restarting its network.
    // The countdown goes on after this returns, and searchAgain() follows at its end, when
    // ApplyFlow::settingsUnanswered() tells the front to say where the recorder is now.
    virtual void showSettingsUnanswered() {}
    // May block. The apply ended before the new settings were sent (a front left a credential
    // question unanswered while the countdown ran out): the recorder was not changed, and no
    // search follows. Shown like the network error.
    virtual void showNothingSent() {}

    // The countdown has ended and the apply is over: search again (performReadyToSearch).
    virtual void searchAgain() {}
};

} // namespace scoutrel
