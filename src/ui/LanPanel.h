#pragma once

#include "discovery/TKelvaroReply.h"
#include "flow/NewSettings.h"

#include <QGroupBox>
#include <QList>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QLineEdit;
class QValidator;
namespace Ui {
class LanPanel;
}

// The selected recorder's LAN settings: the DHCP choice and twelve octet fields (edIP1 to
// edIP4, edMask1 to edMask4, edGateway1 to edGateway4, in that order), the note lines under
// them and the bar of an apply's countdown. It shows and reads; what a change means is the
// window's. Every note it shows is also handed to screen readers (noteShown). Main thread only.
namespace scoutrel {

class LanPanel : public QGroupBox {
    Q_OBJECT

public:
    explicit LanPanel(QWidget *parent = nullptr);
    ~LanPanel() override;

    QList<QLineEdit *> addressFields() const;
    // The four octets of a dotted IPv4 address ("10.77.0.99", spaces around it allowed), each
    // 0 to 255 without a sign; none for anything else.
    static std::optional<QStringList> dottedOctets(const QString &text);
    // Fills the row of `field` with `octets`, as a paste of a dotted address does.
    void fillRow(QLineEdit *field, const QStringList &octets);
    // The DHCP choice and the twelve texts, as the apply reads them.
    LanFields fields() const;
    // Combo item 0: the address comes from DHCP; item 1: a fixed address.
    int dhcpIndex() const;
    void setDhcpIndex(int index);
    void setDhcpChoiceEnabled(bool enabled);
    void setFieldsEnabled(bool enabled);
    void setFieldValidator(const QValidator *validator);
    // With no recorder selected: no DHCP choice shown, the choice and the fields off (and
    // they stay off until a recorder's settings are shown).
    void setNeutral(bool neutral);
    bool isNeutral() const { return m_neutral; }
    // The record's ip, netmask and gateway, one byte a field, in decimal.
    void showAddresses(const TKelvaroReply &record);
    void clearFields();

    // lbIpNote: why the address fields cannot be applied.
    void showAddressNote(const QString &text);
    void clearAddressNote();
    // lbProposal: where the selected recorder stands against this computer's networks, and the
    // free address offered in its place (FreeAddressOffer); with `offered`, the button
    // lbUseProposal under it, on while the DHCP choice is.
    void showProposal(const QString &text, bool offered = false);
    void clearProposal();
    QString proposalText() const;
    // lbWarning: the countdown line.
    void showWarning(const QString &text);
    void clearWarning();
    // lbApplyResult: where the recorder is after an apply.
    void showApplyResult(const QString &text);
    void clearApplyResult();
    // An apply under way: which recorder changes to what, and the countdown as a bar of
    // `ticks` steps.
    void setCountdownTicks(int ticks);
    void showApplying(const QString &line);
    void setCountdownDone(int ticks);
    int countdownTicks() const;
    void endApplying();

    // Texts from the shared text table; sizes from the font.
    void setLanguageText();
    void layOutForFont();

signals:
    // The DHCP choice was changed by the user (selectDHCP).
    void dhcpChoiceActivated();
    // A row's field ended editing (chIP, chNetmask, chGateway).
    void ipEditingFinished();
    void netmaskEditingFinished();
    void gatewayEditingFinished();
    // The user changed the text of an address field (controlTextDidChange).
    void addressTextEdited();
    // Enter in an address field.
    void applyRequested();
    // The offered address was taken (lbUseProposal).
    void proposalTaken();
    // A note line got a text that screen readers should say now.
    void noteShown(QWidget *line);

protected:
    // In an octet field "." goes to the next field of the row, and a pasted dotted address
    // fills the whole row.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showNote(QLabel *line, const QString &text);
    // The next field of `field`'s row, or none for the last one.
    QLineEdit *nextInRow(QLineEdit *field) const;

    std::unique_ptr<Ui::LanPanel> m_ui;
    QLabel *m_proposal = nullptr;
    QPushButton *m_useProposal = nullptr;
    bool m_neutral = false;
};

} // namespace scoutrel
