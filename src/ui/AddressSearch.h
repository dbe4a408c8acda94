#pragma once

#include "discovery/TKelvaroReply.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QPushButton;
class QWidget;

// The window's "Search addresses..." button and what it starts: the addresses asked for
// (SearchAddressesDialog) become the search's, by unicast, for this search and those after
// it (the one that ends an apply among them) until Refresh broadcasts again. The button sits
// after Refresh and is on when Refresh is. Main thread only.
namespace scoutrel {

class ModalPresenter;
class SearchFlow;

class AddressSearch : public QObject {
    Q_OBJECT

public:
    // `search` starts the window's search; `refresh` is the window's Refresh button.
    AddressSearch(QWidget *window, ModalPresenter &presenter, SearchFlow &flow,
                  QPushButton &refresh, std::function<void()> search);

    QPushButton *button() const { return m_button; }
    // Asks for the addresses; Search searches them.
    void run();
    // The searches after this broadcast again.
    void forget();
    // A recorder that an apply moved is searched at its new address too, while searches go
    // to given addresses.
    void follow(const std::optional<TKelvaroReply> &moved);
    void setLanguageText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    ModalPresenter &m_presenter;
    SearchFlow &m_flow;
    QPushButton &m_refresh;
    std::function<void()> m_search;
    QPushButton *m_button = nullptr;
    QString m_lastText; // offered again the next time
};

} // namespace scoutrel
