#pragma once

// A host that answers every configuration request on the recorders' port in the addressed
// recorder's name, before the recorder does: what a hostile or broken neighbour on the LAN
// can do. It listens beside the simulator (both share the port), copies the request's MAC
// into its answer and sends from an address of its choice. Runs on a thread of its own with
// plain sockets, so the test may block on a child process meanwhile; bounded in time and in
// answers, and only for use inside the private test network.
#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace scoutrel::test {

class HostileSender {
public:
    // Answers with `retCode` from `from`, at most `maxAnswers` times and for at most
    // `lifetime`.
    HostileSender(const QHostAddress &from, quint16 retCode, int maxAnswers = 64,
                  std::chrono::seconds lifetime = std::chrono::seconds(60))
        : m_retCode(retCode), m_maxAnswers(maxAnswers), m_lifetime(lifetime)
    {
        m_listen = boundSocket(INADDR_ANY, 62976);
        m_send = boundSocket(from.toIPv4Address(), 0);
        if (m_listen >= 0 && m_send >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~HostileSender()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : {m_listen, m_send}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    HostileSender(const HostileSender &) = delete;
    HostileSender &operator=(const HostileSender &) = delete;

    bool isListening() const { return m_thread.joinable(); }
    int answersSent() const { return m_answers; }

private:
    static int boundSocket(quint32 address, quint16 port)
    {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(address);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    void run()
    {
        const auto end = std::chrono::steady_clock::now() + m_lifetime;
        while (!m_stop && m_answers < m_maxAnswers && std::chrono::steady_clock::now() < end) {
            pollfd wait{m_listen, POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0)
                continue;
            char request[2048];
            sockaddr_in sender{};
            socklen_t length = sizeof sender;
            const ssize_t size = ::recvfrom(m_listen, request, sizeof request, 0,
                                            reinterpret_cast<sockaddr *>(&sender), &length);
            const quint16 op =
                size >= 6 ? quint16(quint8(request[4]) | quint8(request[5]) << 8) : 0;
            if (size < 22 || op == 161)
                continue; // searches are left to the recorders
            QByteArray answer(22, '\0');
            answer[0] = char(0xFD);
            answer[1] = char(0xFD);
            answer[4] = request[4];
            answer[5] = request[5];
            answer.replace(6, 6, QByteArray(request + 6, 6)); // the addressed recorder's MAC
            answer[16] = char(m_retCode & 0xFF);
            answer[17] = char(m_retCode >> 8);
            answer[18] = request[18];
            ::sendto(m_send, answer.constData(), size_t(answer.size()), 0,
                     reinterpret_cast<sockaddr *>(&sender), length);
            ++m_answers;
        }
    }

    quint16 m_retCode;
    int m_maxAnswers;
    std::chrono::seconds m_lifetime;
    int m_listen = -1;
    int m_send = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answers{0};
    std::thread m_thread;
};

} // namespace scoutrel::test
