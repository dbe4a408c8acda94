#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

// The addresses a search sends its requests to by unicast instead of broadcasting them: single
// addresses and networks as typed ("10.78.0.50", "10.78.0.0/24"). Pure.
namespace scoutrel {

// The most addresses one search sends to: a /20 of host addresses fits.
inline constexpr int kMaxTargetAddresses = 4096;

// Consecutive IPv4 addresses, both ends included, in host order.
struct TargetRange {
    quint32 first = 0;
    quint32 last = 0;

    qint64 size() const { return qint64(last) - qint64(first) + 1; }
    bool operator==(const TargetRange &) const = default;
};

// "A.B.C.D" (four decimal numbers 0-255 of one to three digits) or "A.B.C.D/N" (N from 0 to
// 32; host bits in A.B.C.D are ignored, so 10.78.0.7/24 is 10.78.0.0/24). A network of more
// than two addresses stands for its host addresses: its first and last address are left out,
// since on a network of this computer they are broadcasts. None, with why in `why`, for any
// other text, for an address this network (0.0.0.0/8), multicast or reserved (224.0.0.0 and
// above, 255.255.255.255 among them), and for a network of more than kMaxTargetAddresses.
// `problem`, when given, says which of these it was, for a reader that words it itself.
enum class TargetProblem { NotAnAddress, Unusable, TooMany };
std::optional<TargetRange> parseTargetRange(QStringView text, QString *why,
                                            TargetProblem *problem = nullptr);

// The addresses of `ranges`, each once, in the order given; none, with why, when they are
// more than kMaxTargetAddresses.
std::optional<QList<quint32>> targetAddresses(const QList<TargetRange> &ranges, QString *why);

} // namespace scoutrel
