#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Asks how to change the administrator account of some recorders: the current password (empty:
// the default), the new user name, and either a new password typed twice or one generated
// for each recorder. It never talks to a recorder; OK holds until the fields make sense.
class AccountDialog : public QDialog {
    Q_OBJECT
public:
    explicit AccountDialog(int recorders, QWidget *parent = nullptr);
    ~AccountDialog() override;

    QString currentPassword() const;
    QString newUser() const;
    bool generated() const;
    // The typed new password; empty with generated().
    QString newPassword() const;
    // The dialog's fields, wiped from memory.
    void wipeFields();

    // OK: accepted only once the fields make sense; otherwise lbMessage1 says why.
    void onOK();

private:
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QLineEdit *m_current = nullptr;
    QLineEdit *m_user = nullptr;
    QRadioButton *m_typed = nullptr;
    QRadioButton *m_generate = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_again = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};
