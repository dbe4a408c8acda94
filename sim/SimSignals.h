#pragma once

#include <QObject>
#include <QSocketNotifier>

// Turns SIGTERM and SIGINT into an orderly quit of the event loop: the handler only writes
// a byte to a socket pair, which the loop reads like any other event.
namespace scoutrel::sim {

class QuitOnSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignals(QObject *parent = nullptr);
    bool installed() const { return m_notifier != nullptr; }

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace scoutrel::sim
