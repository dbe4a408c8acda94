#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <variant>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// "Search addresses...": the addresses and networks to send the search to by unicast, for
// recorders that a broadcast does not reach (beyond a router). Search stays off while the
// text holds anything that is not an address or network one may search, or more addresses
// than one search sends to, and a line under the field says why. Main thread only.
namespace scoutrel {

class SearchAddressesDialog : public QDialog {
    Q_OBJECT

public:
    explicit SearchAddressesDialog(QWidget *parent = nullptr);

    // Addresses (10.78.0.50) and networks (10.78.0.0/24) apart by spaces, commas, semicolons
    // or lines; each address once, in the order given. A text of none, or what is wrong, in the
    // user's language, otherwise.
    static std::variant<QList<quint32>, QString> read(const QString &text);

    void setText(const QString &text);
    QString text() const;
    // What Search searches: empty while the text is not valid.
    const QList<quint32> &addresses() const { return m_addresses; }

private:
    void check();

    QLabel *m_prompt = nullptr;
    QPlainTextEdit *m_edit = nullptr;
    QLabel *m_problem = nullptr;
    QPushButton *m_search = nullptr;
    QList<quint32> m_addresses;
};

} // namespace scoutrel
