/*
 * Turns SIGINT and SIGTERM into a Qt signal by way of a pipe: the handler writes the signal's
 * number, and the event loop later reads it and emits stopRequested(). The pipe and the saved
 * handlers are shared by the whole process, so only one object may exist at a time.
 */
#include "StopSignals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace scoutrel::cli {

namespace {

int g_pipe[2] = {-1, -1};
struct sigaction g_before[2];
int g_installed = 0; // handlers set, in kSignals' order
constexpr int kSignals[2] = {SIGINT, SIGTERM};

void onSignal(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Async-signal-safe; a full pipe already holds a stop.
    (void)!::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals()
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) {
        if (::sigaction(kSignals[i], &action, &g_before[i]) != 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        // Counted one by one, so the destructor restores just the handlers that were replaced,
        // even if the second call fails.
        g_installed = i + 1;
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &StopSignals::readPipe);
    m_ready = true;
}

StopSignals::~StopSignals()
{
    // The order matters: the notifier goes before its descriptor, and the old handlers return
    // before the pipe closes.
    m_notifier.reset();
    for (int i = 0; i < g_installed; ++i)
        ::sigaction(kSignals[i], &g_before[i], nullptr);
    g_installed = 0;
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void StopSignals::readPipe()
{
    unsigned char byte = 0;
    if (::read(g_pipe[0], &byte, 1) == 1)
        emit stopRequested(byte);
}

} // namespace scoutrel::cli
