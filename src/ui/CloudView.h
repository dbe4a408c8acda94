#pragma once

#include "http/Records.h"
#include "ui/RecorderView.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The recorder's cloud registration: its status (Enable switches it on), its portal
// information, and registering it with an account on the portal: sign in to an existing
// account or sign up (e-mail, password, first and last name), then add the recorder. Before
// anything goes to the portal the view names the portal host and says that it speaks plain
// HTTP (Cancel is the default); a portal address that is not a plain host[:port] is refused
// and nothing is sent.
namespace scoutrel {

class CloudView : public RecorderView {
    Q_OBJECT
public:
    explicit CloudView(ViewServices &services, QWidget *parent = nullptr);

    QString title() const override;
    void setLanguageText() override;
    const QString &regStatus() const { return m_regStatus; }
    const TCirrovaInfo &portal() const { return m_portal; }
    void enable();
    void registerRecorder();

protected:
    void load() override;
    void clearContent() override;
    void updateControls() override;

private:
    void loadPortal();
    void showState();
    void signedIn(const HttpOutcome &outcome, const QString &portal);
    void added(const HttpOutcome &outcome, const QString &portal);
    QString portalProblem(const HttpOutcome &outcome) const;

    QLabel *m_status = nullptr;
    QLabel *m_portalLine = nullptr;
    QPushButton *m_enable = nullptr;
    QRadioButton *m_signIn = nullptr;
    QRadioButton *m_signUp = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_first = nullptr;
    QLineEdit *m_last = nullptr;
    QList<QLabel *> m_labels;
    QPushButton *m_register = nullptr;
    QString m_regStatus;
    TCirrovaInfo m_portal;
    bool m_portalRead = false;
    bool m_busy = false;
    QString m_result; // said after the next read
};

} // namespace scoutrel
