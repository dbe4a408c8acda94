#pragma once

// A host that floods every version 1 search request it hears with distinct forged replies,
// one every few milliseconds, so a search pass never falls quiet and ends at its time bound:
// what a broken or hostile device on the LAN can do. It listens beside the simulator (both
// share the port) on a thread of its own with plain sockets; bounded in time and in replies,
// and only for use inside the private test network.
#include "discovery/Protocol.h"
#include "discovery/TKelvaroReply.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace scoutrel::test {

class SearchFlooder {
public:
    // Floods each requester for `floodFor` after its first request, one reply per `every`,
    // at most `maxReplies` in all; gives up after `lifetime`.
    explicit SearchFlooder(std::chrono::milliseconds floodFor, int maxReplies = 4000,
                           std::chrono::milliseconds every = std::chrono::milliseconds(4),
                           std::chrono::seconds lifetime = std::chrono::seconds(60))
        : m_floodFor(floodFor), m_every(every), m_maxReplies(maxReplies), m_lifetime(lifetime)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(devicePort);
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0)
            m_thread = std::thread([this] { run(); });
    }
    ~SearchFlooder()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SearchFlooder(const SearchFlooder &) = delete;
    SearchFlooder &operator=(const SearchFlooder &) = delete;

    bool isListening() const { return m_thread.joinable(); }
    int repliesSent() const { return m_sent; }

private:
    struct Target {
        sockaddr_in address;
        std::chrono::steady_clock::time_point until;
    };

    // Forged recorder `index`, in the version 1 reply form.
    static std::string reply(quint32 index)
    {
        TKelvaroReply r;
        std::memset(&r, 0, sizeof r);
        r.head[0] = r.head[1] = 0xFD;
        r.head[4] = 0xA1;
        r.head[18] = 1;
        std::memcpy(r.modelName, "XRV-5000", 8);
        std::snprintf(r.nvrName, sizeof r.nvrName, "FORGED-%05u", index);
        r.mac[0] = 0x02;
        r.mac[3] = quint8(index >> 16);
        r.mac[4] = quint8(index >> 8);
        r.mac[5] = quint8(index);
        r.ip[0] = 10;
        r.ip[1] = 77;
        r.ip[2] = 200;
        r.ip[3] = quint8(1 + index % 250);
        const std::string whole(reinterpret_cast<const char *>(&r), sizeof r);
        return whole.substr(0, scoutrel::kHeaderSizeV1) + whole.substr(scoutrel::kHeaderSizeV15);
    }

    void run()
    {
        using clock = std::chrono::steady_clock;
        const auto end = clock::now() + m_lifetime;
        std::vector<Target> targets;
        while (!m_stop && m_sent < m_maxReplies && clock::now() < end) {
            pollfd wait{m_fd, POLLIN, 0};
            if (::poll(&wait, 1, int(m_every.count())) > 0) {
                char request[2048];
                sockaddr_in sender{};
                socklen_t length = sizeof sender;
                const ssize_t size = ::recvfrom(m_fd, request, sizeof request, 0,
                                                reinterpret_cast<sockaddr *>(&sender), &length);
                const bool search = size == qsizetype(scoutrel::kHeaderSizeV1) &&
                                    quint8(request[4]) == 0xA1 && quint8(request[5]) == 0;
                bool known = false;
                for (const Target &t : targets)
                    known = known || (t.address.sin_addr.s_addr == sender.sin_addr.s_addr &&
                                      t.address.sin_port == sender.sin_port);
                if (search && !known)
                    targets.push_back(Target{sender, clock::now() + m_floodFor});
            }
            const auto now = clock::now();
            for (const Target &t : targets) {
                if (now >= t.until || m_sent >= m_maxReplies)
                    continue;
                const std::string bytes = reply(quint32(m_sent.load()));
                ::sendto(m_fd, bytes.data(), bytes.size(), 0,
                         reinterpret_cast<const sockaddr *>(&t.address), sizeof t.address);
                ++m_sent;
            }
        }
    }

    int m_fd = -1;
    std::chrono::milliseconds m_floodFor;
    std::chrono::milliseconds m_every;
    int m_maxReplies;
    std::chrono::seconds m_lifetime;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    std::thread m_thread;
};

} // namespace scoutrel::test
