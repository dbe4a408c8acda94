/*
 * Adds the address search button beside Refresh and turns the addresses typed in its dialog into
 * the search flow's targets. The target list is the shared state: run() fills it, follow() extends
 * it after an apply and forget() empties it, which brings broadcasting back. An event filter on
 * Refresh keeps both buttons enabled or disabled together.
 */
#include "ui/AddressSearch.h"

#include "discovery/TargetRanges.h"
#include "flow/SearchFlow.h"
#include "support/HMLocalization.h"
#include "ui/ModalPresenter.h"
#include "ui/SearchAddressesDialog.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPushButton>

namespace scoutrel {

AddressSearch::AddressSearch(QWidget *window, ModalPresenter &presenter, SearchFlow &flow,
                             QPushButton &refresh, std::function<void()> search)
    : QObject(window), m_window(window), m_presenter(presenter), m_flow(flow), m_refresh(refresh),
      m_search(std::move(search))
{
    m_button = new QPushButton(refresh.parentWidget());
    m_button->setObjectName(QStringLiteral("lbSearchAddresses"));
    m_button->setAutoDefault(false);
    // indexOf() is -1 for a layout that does not hold Refresh directly, so the nested layouts are
    // tried until one does.
    for (QBoxLayout *layout : window->findChildren<QBoxLayout *>()) {
        if (const int at = layout->indexOf(&refresh); at >= 0) {
            layout->insertWidget(at + 1, m_button);
            break;
        }
    }
    m_button->setEnabled(refresh.isEnabled());
    refresh.installEventFilter(this);
    connect(m_button, &QPushButton::clicked, this, &AddressSearch::run);
}

bool AddressSearch::eventFilter(QObject *watched, QEvent *event)
{
    // EnabledChange arrives after the state has changed, so isEnabled() already gives the new one.
    if (watched == &m_refresh && event->type() == QEvent::EnabledChange)
        m_button->setEnabled(m_refresh.isEnabled());
    return QObject::eventFilter(watched, event);
}

void AddressSearch::run()
{
    SearchAddressesDialog dialog(m_window);
    dialog.setText(m_lastText);
    if (m_presenter.runModal(&dialog) != QDialog::Accepted || dialog.addresses().isEmpty())
        return;
    m_lastText = dialog.text();
    m_flow.setTargets(dialog.addresses());
    m_search();
}

void AddressSearch::forget()
{
    m_flow.setTargets({});
}

// An empty target list means broadcast, so nothing is added then: a single address would narrow
// the search to it.
void AddressSearch::follow(const std::optional<TKelvaroReply> &moved)
{
    QList<quint32> targets = m_flow.scope().targets;
    if (!moved || targets.isEmpty())
        return;
    const quint32 address = quint32(moved->ip[0]) << 24 | quint32(moved->ip[1]) << 16 |
                            quint32(moved->ip[2]) << 8 | moved->ip[3];
    if (address != 0 && !targets.contains(address) && targets.size() < kMaxTargetAddresses) {
        targets.append(address);
        m_flow.setTargets(targets);
    }
}

void AddressSearch::setLanguageText()
{
    m_button->setText(localText("Search addresses"));
    m_button->setToolTip(localText("Search addresses tip"));
    m_button->setAccessibleDescription(localText("Search addresses tip"));
}

} // namespace scoutrel
