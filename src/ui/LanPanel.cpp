/*
 * Shows a recorder's LAN settings as a DHCP choice and three rows of four octet fields, and passes
 * the user's edits on as signals instead of acting on them. The order given by addressFields()
 * carries the rest: for an index i, i / 4 is the row (address, netmask, gateway) and i % 4 the
 * octet. Typing, dots and pasted addresses move through a row by nextInRow() and fillRow(). While
 * m_neutral is set, requests to enable the inputs have no effect.
 */
#include "ui/LanPanel.h"

#include "support/HMLocalization.h"
#include "ui_LanPanel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace scoutrel {

LanPanel::LanPanel(QWidget *parent) : QGroupBox(parent), m_ui(std::make_unique<Ui::LanPanel>())
{
    m_ui->setupUi(this);
    m_ui->pbApply->hide();
    m_proposal = new QLabel(this);
    m_proposal->setObjectName(QStringLiteral("lbProposal"));
    m_proposal->setWordWrap(true);
    m_ui->lanLayout->insertWidget(m_ui->lanLayout->indexOf(m_ui->lbIpNote), m_proposal);
    m_useProposal = new QPushButton(this);
    m_useProposal->setObjectName(QStringLiteral("lbUseProposal"));
    // In a dialog an auto-default button can take the Return key, which in the address fields asks
    // for Apply.
    m_useProposal->setAutoDefault(false);
    m_useProposal->hide();
    // The index is looked up again because the label just inserted has pushed lbIpNote down by
    // one; the button thus lands between the two.
    m_ui->lanLayout->insertWidget(m_ui->lanLayout->indexOf(m_ui->lbIpNote), m_useProposal, 0,
                                  Qt::AlignLeading);
    connect(m_useProposal, &QPushButton::clicked, this, &LanPanel::proposalTaken);
    // Lines that only ever show warnings are red from the start.
    for (QLabel *line : {m_ui->lbIpNote, m_ui->lbWarning}) {
        QPalette red = line->palette();
        red.setColor(QPalette::WindowText, Qt::red);
        line->setPalette(red);
    }
    QFont lan = m_ui->lbLAN->font();
    lan.setBold(true);
    m_ui->lbLAN->setFont(lan);

    // activated comes only from the user's choice, so setDhcpIndex() and the refill in
    // setLanguageText() do not set off dhcpChoiceActivated.
    connect(m_ui->cbSelectDHCP, &QComboBox::activated, this, &LanPanel::dhcpChoiceActivated);
    const QList<QLineEdit *> fields = addressFields();
    for (int i = 0; i < fields.size(); ++i) {
        QLineEdit *field = fields[i];
        connect(field, &QLineEdit::editingFinished, this,
                i < 4   ? &LanPanel::ipEditingFinished
                : i < 8 ? &LanPanel::netmaskEditingFinished
                        : &LanPanel::gatewayEditingFinished);
        connect(field, &QLineEdit::textEdited, this, &LanPanel::addressTextEdited);
        connect(field, &QLineEdit::returnPressed, this, &LanPanel::applyRequested);
        // A completed third digit goes on to the next octet, as the dot does.
        connect(field, &QLineEdit::textEdited, this, [this, field](const QString &text) {
            // The cursor test keeps the focus in place when an earlier digit is corrected:
            // changing the 1 of "192" leaves the cursor at 1, not 3. textEdited is not sent for
            // setText(), so filling the fields from code never jumps.
            if (text.size() == 3 && field->cursorPosition() == 3) {
                if (QLineEdit *next = nextInRow(field)) {
                    next->setFocus(Qt::TabFocusReason);
                    next->selectAll();
                }
            }
        });
        field->installEventFilter(this);
    }
}

// Takes exactly four parts of one to three digits, each at most 255, with blanks allowed only
// around the whole; anything else gives nullopt.
std::optional<QStringList> LanPanel::dottedOctets(const QString &text)
{
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        for (const QChar c : part) {
            // Compared by range, since QChar::isDigit() would also accept the digits of other
            // scripts.
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        if (part.toInt() > 255)
            return std::nullopt;
    }
    QStringList octets;
    for (const QString &part : parts)
        octets << QString::number(part.toInt());
    return octets;
}

// Null for a field that is not one of the twelve and for the last octet of a row (index 3, 7 or
// 11), so the focus does not run on into the next row.
QLineEdit *LanPanel::nextInRow(QLineEdit *field) const
{
    const QList<QLineEdit *> fields = addressFields();
    const qsizetype at = fields.indexOf(field);
    if (at < 0 || at % 4 == 3)
        return nullptr;
    return fields.at(at + 1);
}

void LanPanel::fillRow(QLineEdit *field, const QStringList &octets)
{
    const QList<QLineEdit *> fields = addressFields();
    const qsizetype at = fields.indexOf(field);
    if (at < 0 || octets.size() != 4)
        return;
    // Any field of the row will do: for index 6, the third netmask octet, 6 - 2 gives 4, and
    // fields 4 to 7 are filled.
    const qsizetype first = at - at % 4;
    for (int i = 0; i < 4; ++i)
        fields.at(first + i)->setText(octets.at(i));
    fields.at(first + 3)->setFocus(Qt::OtherFocusReason);
    fields.at(first + 3)->end(false);
    // setText() sends no textEdited, so the change is announced here, once for the whole row.
    emit addressTextEdited();
}

// Sees the keys of the octet fields before they do: true swallows the key, false leaves it to the
// field.
bool LanPanel::eventFilter(QObject *watched, QEvent *event)
{
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (!field || event->type() != QEvent::KeyPress || !addressFields().contains(field))
        return QGroupBox::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->matches(QKeySequence::Paste)) {
        if (const auto octets = dottedOctets(QGuiApplication::clipboard()->text())) {
            fillRow(field, *octets);
            return true;
        }
        // A clipboard without a whole address is left to the field's own paste.
        return false;
    }
    if (key->text() == QLatin1String(".")) {
        // The dot ends the octet: on to the next one, whose text is then typed over.
        QLineEdit *next = nextInRow(field);
        // An empty octet keeps the focus, so a repeated dot does not skip over it. The dot is
        // swallowed either way and does not end up in the text.
        if (next && !field->text().isEmpty()) {
            next->setFocus(Qt::TabFocusReason);
            next->selectAll();
        }
        return true;
    }
    return false;
}

// Defined here because deleting the form through the unique_ptr needs the complete Ui::LanPanel.
LanPanel::~LanPanel() = default;

// Callers rely on these positions: FreeAddressOffer, for one, fills the rows by fields 0, 4 and 8.
// A new order would have to be followed there and in showAddresses().
QList<QLineEdit *> LanPanel::addressFields() const
{
    return {m_ui->edIP1,      m_ui->edIP2,      m_ui->edIP3,      m_ui->edIP4,
            m_ui->edMask1,    m_ui->edMask2,    m_ui->edMask3,    m_ui->edMask4,
            m_ui->edGateway1, m_ui->edGateway2, m_ui->edGateway3, m_ui->edGateway4};
}

// Gives the texts as they stand, unchecked and possibly empty; dhcpIndex is -1 while nothing is
// chosen.
LanFields LanPanel::fields() const
{
    LanFields fields;
    fields.dhcpIndex = dhcpIndex();
    const QList<QLineEdit *> edits = addressFields();
    for (int i = 0; i < edits.size(); ++i)
        fields.texts[size_t(i)] = edits[i]->text();
    return fields;
}

int LanPanel::dhcpIndex() const
{
    return m_ui->cbSelectDHCP->currentIndex();
}

void LanPanel::setDhcpIndex(int index)
{
    m_ui->cbSelectDHCP->setCurrentIndex(index);
}

void LanPanel::setDhcpChoiceEnabled(bool enabled)
{
    m_ui->cbSelectDHCP->setEnabled(enabled && !m_neutral);
    // The offer's button follows the combo, since taking the offer changes the DHCP choice too.
    m_useProposal->setEnabled(enabled && !m_neutral);
}

void LanPanel::setFieldsEnabled(bool enabled)
{
    for (QLineEdit *field : addressFields())
        field->setEnabled(enabled && !m_neutral);
}

// Entering the neutral state empties the choice and disables the inputs. Leaving it only lifts the
// block: the caller still has to enable them and set a choice.
void LanPanel::setNeutral(bool neutral)
{
    m_neutral = neutral;
    if (!neutral)
        return;
    m_ui->cbSelectDHCP->setCurrentIndex(-1);
    m_ui->cbSelectDHCP->setEnabled(false);
    for (QLineEdit *field : addressFields())
        field->setEnabled(false);
}

// The fields share the validator without owning it, so the caller keeps it alive.
void LanPanel::setFieldValidator(const QValidator *validator)
{
    for (QLineEdit *field : addressFields())
        field->setValidator(validator);
}

void LanPanel::showAddresses(const TKelvaroReply &record)
{
    const quint8 *rows[3] = {record.ip, record.netmask, record.gateway};
    const QList<QLineEdit *> fields = addressFields();
    // Index 6, for example, shows rows[1][2], the third byte of the netmask.
    for (int i = 0; i < fields.size(); ++i)
        fields[i]->setText(QString::number(rows[i / 4][i % 4]));
}

void LanPanel::clearFields()
{
    for (QLineEdit *field : addressFields())
        field->setText(QString());
}

void LanPanel::showNote(QLabel *line, const QString &text)
{
    line->setText(text);
    line->setAccessibleDescription(text);
    // An empty text clears the line without announcing a note.
    if (!text.isEmpty())
        emit noteShown(line);
}

void LanPanel::showAddressNote(const QString &text)
{
    showNote(m_ui->lbIpNote, text);
}

void LanPanel::clearAddressNote()
{
    m_ui->lbIpNote->setText(QString());
}

void LanPanel::showProposal(const QString &text, bool offered)
{
    showNote(m_proposal, text);
    // Without an offer the button is hidden, even if the text before this one had shown it.
    m_useProposal->setVisible(offered);
}

void LanPanel::clearProposal()
{
    m_useProposal->hide();
    m_proposal->clear();
    m_proposal->setAccessibleDescription(QString());
}

QString LanPanel::proposalText() const
{
    return m_proposal->text();
}

void LanPanel::showWarning(const QString &text)
{
    showNote(m_ui->lbWarning, text);
}

void LanPanel::clearWarning()
{
    m_ui->lbWarning->setText(QString());
}

void LanPanel::showApplyResult(const QString &text)
{
    showNote(m_ui->lbApplyResult, text);
}

void LanPanel::clearApplyResult()
{
    m_ui->lbApplyResult->setText(QString());
}

void LanPanel::setCountdownTicks(int ticks)
{
    // With 0 ticks both ends of the range are 0, which QProgressBar shows as a busy bar without
    // steps.
    m_ui->pbApply->setRange(0, ticks);
}

int LanPanel::countdownTicks() const
{
    return m_ui->pbApply->maximum();
}

void LanPanel::showApplying(const QString &line)
{
    m_ui->lbApplying->setText(line);
    // Set back before the bar is shown, so it does not start with the value of the run before.
    m_ui->pbApply->setValue(0);
    m_ui->pbApply->show();
}

void LanPanel::setCountdownDone(int ticks)
{
    // Counts ticks done, not ticks left, so the bar fills up: 25 of 100 is a quarter. QProgressBar
    // ignores a value beyond its range.
    m_ui->pbApply->setValue(ticks);
}

void LanPanel::endApplying()
{
    m_ui->lbApplying->setText(QString());
    m_ui->pbApply->hide();
}

void LanPanel::setLanguageText()
{
    m_ui->lbIP->setText(localText("IP Address :"));
    m_ui->lbMask->setText(localText("Netmask :"));
    m_ui->lbGateway->setText(localText("Gateway :"));
    m_ui->lbReceiveDHCP->setText(localText("Receive DHCP :"));
    m_ui->lbLAN->setText(localText("LAN"));
    m_ui->cbSelectDHCP->setAccessibleName(m_ui->lbReceiveDHCP->text());
    m_ui->pbApply->setAccessibleName(localText("Apply progress"));
    m_ui->lbIpNote->setAccessibleName(localText("Address note"));
    m_proposal->setAccessibleName(localText("Proposal note"));
    m_useProposal->setText(localText("Button Use proposal"));
    m_ui->lbWarning->setAccessibleName(localText("Apply note"));
    m_ui->lbApplyResult->setAccessibleName(localText("Apply note"));
    // Screen readers name each octet by its row's caption; the caption sits before the row only.
    const QList<QLineEdit *> fields = addressFields();
    const QLabel *captions[3] = {m_ui->lbIP, m_ui->lbMask, m_ui->lbGateway};
    // Built from the captions, which must already be in the new language: field 5 gets the netmask
    // caption followed by 2.
    for (int i = 0; i < fields.size(); ++i)
        fields[i]->setAccessibleName(
            QStringLiteral("%1 %2").arg(captions[i / 4]->text()).arg(i % 4 + 1));
    QComboBox *combo = m_ui->cbSelectDHCP;
    // Read before clear(), which loses the choice; the first addItem() then selects item 0 by
    // itself.
    const int index = combo->currentIndex();
    combo->clear();
    combo->addItem(localText("Combo DHCP"));     // item 0: the address comes from DHCP
    combo->addItem(localText("Combo Fixed IP")); // item 1: a fixed address
    // Puts the choice back, including -1 in the neutral state; otherwise a combo without a choice
    // starts at item 0.
    combo->setCurrentIndex(index < 0 && !m_neutral ? 0 : index);
}

void LanPanel::layOutForFont()
{
    // Sizes from the font, so the panel reads the same at any scale.
    const QFontMetrics metrics(font());
    const int octetWidth = metrics.horizontalAdvance(QStringLiteral("000")) + 18;
    for (QLineEdit *field : addressFields()) {
        field->setMinimumWidth(octetWidth);
        // A third wider than the minimum: digits 30 pixels wide give 48 and 64. Multiplying first
        // keeps the integer division from losing the fraction.
        field->setMaximumWidth(octetWidth * 4 / 3);
    }
}

} // namespace scoutrel
