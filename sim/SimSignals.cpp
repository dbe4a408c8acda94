/*
 * Signal handling around one static socket pair: the constructor creates the pair, watches its
 * reading end and only then installs the handlers, so that the handler finds a usable descriptor.
 */
#include "SimSignals.h"

#include <QCoreApplication>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace scoutrel::sim {

namespace {

int g_pair[2] = {-1, -1};

void onSignal(int)
{
    // write() is async-signal-safe and Qt calls are not, so quitting is left to the notifier.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pair[0], &byte, 1);
}

} // namespace

QuitOnSignals::QuitOnSignals(QObject *parent) : QObject(parent)
{
    // Without a pair no handler is installed: both signals keep their earlier disposition and
    // installed() answers false.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pair) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(g_pair[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace scoutrel::sim
