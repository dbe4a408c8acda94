#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// SIGINT and SIGTERM as a signal of the event loop, for a command that runs until it is told
// to stop (watch): the handler only writes the signal's number to a pipe, and the loop reads
// it. While this lives, those signals no longer end the process by themselves; the handlers
// before it come back when it goes. One at a time.
namespace scoutrel::cli {

class StopSignals : public QObject {
    Q_OBJECT
public:
    StopSignals();
    ~StopSignals() override;
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // False when the pipe or a handler could not be set up (errno's reason in error()).
    bool ready() const { return m_ready; }
    const QString &error() const { return m_error; }

signals:
    void stopRequested(int signalNumber);

private:
    void readPipe();

    bool m_ready = false;
    QString m_error;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace scoutrel::cli
