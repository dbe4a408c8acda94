#pragma once

#include "SimOptions.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>

// Where the simulator may answer. It answers broadcasts on the recorders' port and listens at
// the recorders' addresses, so on a real network it would pose as recorders to every
// computer there. It answers only inside a closed network namespace, one from which no
// packet can leave (the one tests/netns/netns-run.sh makes), or on a loopback address alone.
namespace scoutrel::sim {

// One network interface of this process's network namespace, as rtnetlink reports it.
struct NetworkLink {
    int index = 0;
    QString name;
    bool up = false;
    bool loopback = false;
    QString kind;      // "veth", "bridge", ...; empty for a hardware device
    int peerIndex = 0; // a veth's other end (IFLA_LINK), 0 when not given
    // The network namespace of that end when it lies in another one (IFLA_LINK_NETNSID): its
    // id as this process's namespace knows it.
    std::optional<int> peerNamespace;

    bool operator==(const NetworkLink &) const = default;
};

// The links of the rtnetlink messages in `dump` (RTM_NEWLINK messages, as a link dump
// answers); `done` set once NLMSG_DONE is met. None, with the reason, for an error message
// or bytes that are not well-formed messages.
std::optional<QList<NetworkLink>> parseLinkDump(QByteArrayView dump, bool *done, QString *why);

// Every link of this process's network namespace, or of the one with id `namespaceId` as
// this one knows it (the ids of the links' other ends are then still the ids known here);
// none, with the reason, when rtnetlink cannot be asked or gives no answer for that one
// (another user's namespace, the machine's own for a process without privileges).
std::optional<QList<NetworkLink>> readNetworkLinks(QString *why,
                                                   std::optional<int> namespaceId = std::nullopt);

using LinkReader = std::function<std::optional<QList<NetworkLink>>(int namespaceId)>;

// The links through which a packet could leave this namespace and the namespaces its veths
// lead to: every link that is up there, except loopback and a veth whose other end is a veth
// of the same namespace or lies in a namespace that is closed in turn (read with `readOther`,
// each once). A veth into a namespace that cannot be read counts as leaving. Names beyond
// this namespace read "br0 beyond t1". Empty: the namespace is closed, as are those it
// reaches.
QStringList linksLeavingNamespace(const QList<NetworkLink> &links, const LinkReader &readOther);

bool isLoopbackAddress(quint32 address); // 127.0.0.0/8

// Why the simulator must not start with `options` where `leaving` (linksLeavingNamespace)
// lets packets out, or none. Outside a closed namespace it starts only with a loopback
// --listen-address; it then also listens for HTTP on loopback addresses alone
// (Options::loopbackOnly).
std::optional<QString> refusalHere(const Options &options, const QStringList &leaving);

} // namespace scoutrel::sim
