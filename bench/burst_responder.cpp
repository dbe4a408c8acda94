// Answers the search requests of a benchmark as many recorders on many hosts would: each
// host a socket of its own address and a thread of its own, all sending at once. Or it
// floods the first request with distinct forged replies. Only inside the test network
// namespace; it ends by itself after --seconds and after --requests requests.
#include "discovery/Protocol.h"
#include "discovery/TKelvaroReply.h"
#include "support/NetnsGuard.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    int recorders = 1000;
    int hosts = 1;
    int flood = 0; // distinct forged replies to the first request, instead of recorders
    int seconds = 120;
    int requests = 400;
};

// Recorder `index`'s reply to a request of the version 1.5 form or not; every second
// recorder speaks version 1 only and ignores the version 1.5 request.
std::string reply(quint32 index, bool v15, quint8 macPrefix)
{
    TKelvaroReply r;
    std::memset(&r, 0, sizeof r);
    r.head[0] = r.head[1] = 0xFD;
    r.head[4] = 0xA1;
    r.head[18] = index % 2 == 0 ? 3 : 1;
    std::memcpy(r.modelName, "XRV-5000", 8);
    std::snprintf(r.nvrName, sizeof r.nvrName, "NVR-%05u", index + 1);
    r.mac[0] = macPrefix;
    r.mac[2] = quint8(index >> 24);
    r.mac[3] = quint8(index >> 16);
    r.mac[4] = quint8(index >> 8);
    r.mac[5] = quint8(index);
    r.ip[0] = 10;
    r.ip[1] = 77;
    r.ip[2] = quint8(1 + index / 254 % 250);
    r.ip[3] = quint8(1 + index % 254);
    const std::string whole(reinterpret_cast<const char *>(&r), sizeof r);
    return v15 ? whole
               : whole.substr(0, scoutrel::kHeaderSizeV1) + whole.substr(scoutrel::kHeaderSizeV15);
}

int hostSocket(int host)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    // 10.77.2.x and up: local in the namespace, clear of the recorders' own addresses.
    at.sin_addr.s_addr =
        htonl((10u << 24) | (77u << 16) | quint32(2 + host / 250) << 8 | quint32(1 + host % 250));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
        std::perror("burst_responder: bind a host address");
        std::exit(1);
    }
    const int big = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    return fd;
}

// Every host sends its share at the same time: its own thread, its own socket.
void answer(const std::vector<int> &hosts, const std::vector<std::vector<std::string>> &shares,
            const sockaddr_in &to)
{
    std::vector<std::thread> threads;
    for (size_t h = 0; h < hosts.size(); ++h) {
        threads.emplace_back([&, h] {
            for (const std::string &datagram : shares[h])
                ::sendto(hosts[h], datagram.data(), datagram.size(), 0,
                         reinterpret_cast<const sockaddr *>(&to), sizeof to);
        });
    }
    for (std::thread &t : threads)
        t.join();
}

// The flood, made as it is sent (a million replies made up front would take their bytes
// twice over): host h sends the forged replies h, h + H, h + 2H, ...
void flood(const std::vector<int> &hosts, int count, const sockaddr_in &to)
{
    std::vector<std::thread> threads;
    for (size_t h = 0; h < hosts.size(); ++h) {
        threads.emplace_back([&, h] {
            for (size_t i = h; i < size_t(count); i += hosts.size()) {
                const std::string datagram = reply(quint32(i), false, 0x06);
                ::sendto(hosts[h], datagram.data(), datagram.size(), 0,
                         reinterpret_cast<const sockaddr *>(&to), sizeof to);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
}

bool parse(int argc, char **argv, Options &o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--recorders")
            o.recorders = value;
        else if (name == "--hosts")
            o.hosts = value;
        else if (name == "--flood")
            o.flood = value;
        else if (name == "--seconds")
            o.seconds = value;
        else if (name == "--requests")
            o.requests = value;
        else
            return false;
    }
    return o.hosts >= 1 && o.hosts <= 1000 && o.recorders >= 0 && o.recorders <= 100000 &&
           o.flood >= 0 && o.flood <= 1000000 && o.seconds > 0 && o.seconds <= 600;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    scoutrel::test::requirePrivateNetworkNamespace();
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: burst_responder [--recorders N] [--hosts H] [--flood F] "
                             "[--seconds S] [--requests R]\n");
        return 2;
    }
    const int listener = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(devicePort);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0) {
        std::perror("burst_responder: bind the recorders' port");
        return 1;
    }
    const timeval tick{0, 200000};
    ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);

    std::vector<int> hosts;
    for (int h = 0; h < o.hosts; ++h)
        hosts.push_back(hostSocket(h));
    // The replies each host sends, per request form, made before the first request.
    std::vector<std::vector<std::string>> v1(o.hosts), v15(o.hosts);
    for (int i = 0; i < o.recorders; ++i) {
        v1[i % o.hosts].push_back(reply(quint32(i), false, 0x02));
        if (i % 2 == 0)
            v15[i % o.hosts].push_back(reply(quint32(i), true, 0x02));
    }

    std::printf("ready\n");
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(o.seconds);
    bool flooded = false;
    for (int answered = 0; answered < o.requests && std::chrono::steady_clock::now() < end;) {
        char request[64];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t size = ::recvfrom(listener, request, sizeof request, 0,
                                        reinterpret_cast<sockaddr *>(&from), &length);
        if (size != scoutrel::kHeaderSizeV1 && size != scoutrel::kHeaderSizeV15)
            continue; // a tick of the time-out, or not a search request
        ++answered;
        if (o.flood > 0) {
            if (!flooded && size == scoutrel::kHeaderSizeV1) {
                flooded = true;
                flood(hosts, o.flood, from);
            }
            continue;
        }
        answer(hosts, size == scoutrel::kHeaderSizeV1 ? v1 : v15, from);
    }
    return 0;
}
