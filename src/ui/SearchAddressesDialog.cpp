/*
 * Asks for addresses and networks and lets Search go on only while the text reads as a list that
 * is not empty. Each change of the text, typed or put in by setText(), runs check(), which passes
 * the whole text to the static read() and gets back either the addresses or a message for the
 * user. The stored list, the line under the field and the state of the Search button are all set
 * from that one result, so a caller takes addresses() after the dialog is accepted without reading
 * the text again.
 */
#include "ui/SearchAddressesDialog.h"

#include "discovery/TargetRanges.h"
#include "support/HMLocalization.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace scoutrel {

SearchAddressesDialog::SearchAddressesDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(localText("Search addresses title"));
    auto *layout = new QVBoxLayout(this);
    m_prompt = new QLabel(localText("Search addresses prompt"), this);
    m_prompt->setObjectName(QStringLiteral("lbMessage1"));
    m_prompt->setWordWrap(true);
    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("edAddresses"));
    m_edit->setTabChangesFocus(true);
    m_edit->setAccessibleName(localText("Search addresses field"));
    m_edit->setAccessibleDescription(m_prompt->text());
    m_prompt->setBuddy(m_edit);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("lbAddressesProblem"));
    m_problem->setWordWrap(true);
    m_problem->setAccessibleName(localText("Search addresses problem"));
    auto *buttons = new QDialogButtonBox(this);
    m_search =
        buttons->addButton(localText("Search addresses button"), QDialogButtonBox::AcceptRole);
    m_search->setObjectName(QStringLiteral("lbOK"));
    QPushButton *cancel =
        buttons->addButton(localText("Button Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("lbCancel"));
    layout->addWidget(m_prompt);
    layout->addWidget(m_edit);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // The list itself is tested, not the button, so the dialog cannot close as accepted with
        // nothing to search.
        if (!m_addresses.isEmpty())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_edit, &QPlainTextEdit::textChanged, this, &SearchAddressesDialog::check);
    m_edit->setFocus();
    // Comes last, as it needs m_problem and m_search. The untouched field has sent no textChanged
    // yet, so without this call Search would start enabled and the line under the field blank.
    check();
}

std::variant<QList<quint32>, QString> SearchAddressesDialog::read(const QString &text)
{
    static const QRegularExpression apart(QStringLiteral("[\\s,;]+"));
    QList<TargetRange> ranges;
    for (const QString &word : text.split(apart, Qt::SkipEmptyParts)) {
        QString why;
        TargetProblem problem = TargetProblem::NotAnAddress;
        const std::optional<TargetRange> range = parseTargetRange(word, &why, &problem);
        if (range) {
            ranges.append(*range);
            continue;
        }
        // A word of the user's shown back: cut short, so a pasted page stays readable.
        const QString shown = word.size() > 40 ? word.left(40) + u'\u2026' : word;
        // The first bad word ends the reading: one message is shown at a time, and good words
        // before it are not returned.
        switch (problem) {
        case TargetProblem::NotAnAddress:
            return localText("Search addresses syntax").arg(shown);
        case TargetProblem::Unusable:
            return localText("Search addresses unusable").arg(shown);
        case TargetProblem::TooMany:
            return localText("Search addresses too many");
        }
    }
    // No word was refused, so the text held nothing but separators, or nothing at all.
    if (ranges.isEmpty())
        return localText("Search addresses empty");
    QString why;
    // The ranges are expanded together, so words that each passed on their own can still be
    // refused here as a whole.
    std::optional<QList<quint32>> addresses = targetAddresses(ranges, &why);
    if (!addresses)
        return localText("Search addresses too many");
    return *addresses;
}

void SearchAddressesDialog::setText(const QString &text)
{
    m_edit->setPlainText(text);
}

QString SearchAddressesDialog::text() const
{
    return m_edit->toPlainText();
}

void SearchAddressesDialog::check()
{
    const std::variant<QList<quint32>, QString> result = read(text());
    if (const auto *addresses = std::get_if<QList<quint32>>(&result)) {
        m_addresses = *addresses;
        m_problem->setText(localText("Search addresses count").arg(m_addresses.size()));
    } else {
        // The old list must go as well: left in place, it would keep Search on for addresses no
        // longer in the field.
        m_addresses.clear();
        m_problem->setText(std::get<QString>(result));
    }
    m_problem->setAccessibleDescription(m_problem->text());
    m_search->setEnabled(!m_addresses.isEmpty());
}

} // namespace scoutrel
