/*
 * Translates fault texts to Fault values and back, and works out which frames an answer turns into
 * under a fault. For a numbered request the fault goes through faultForRequest first, which
 * settles SilentFirst, and its result then goes to framesUnderFault. That function takes the
 * verdict from resultUnderFault before it builds any frame. actsUnanswered tells separately
 * whether the request still takes effect.
 */
#include "SimFaults.h"

namespace scoutrel::sim {

std::optional<Fault> parseFault(const QString &text, QString *why)
{
    if (text == QLatin1String("silent"))
        return Fault{Fault::Kind::Silent, 0};
    if (text == QLatin1String("twice"))
        return Fault{Fault::Kind::Twice, 0};
    if (text == QLatin1String("stray-first"))
        return Fault{Fault::Kind::StrayFirst, 0};
    if (text == QLatin1String("settings-lost"))
        return Fault{Fault::Kind::SettingsLost, 0};
    if (text == QLatin1String("settings-cut"))
        return Fault{Fault::Kind::SettingsCut, 0};
    // The bare word was matched above, so a count must follow here: "silent:3" gives 3, while
    // "silent:0" and "silent:1001" fall through to the error at the end.
    if (text.startsWith(QLatin1String("silent:"))) {
        bool ok = false;
        const int count = text.mid(7).toInt(&ok, 10);
        if (ok && count >= 1 && count <= 1000)
            return Fault{Fault::Kind::SilentFirst, 0, count};
    }
    if (text.startsWith(QLatin1String("retcode:"))) {
        bool ok = false;
        const uint code = text.mid(8).toUInt(&ok, 10);
        // Checked before narrowing, since 65536 cast to 16 bits would turn into 0.
        if (ok && code <= 0xFFFF)
            return Fault{Fault::Kind::RetCode, quint16(code)};
    }
    if (why)
        *why = QStringLiteral("unknown fault \"%1\" (silent, twice, stray-first, retcode:N, "
                              "silent:N, settings-lost, settings-cut)")
                   .arg(text);
    return std::nullopt;
}

QString faultText(const Fault &fault)
{
    switch (fault.kind) {
    case Fault::Kind::Silent:
        return QStringLiteral("silent");
    case Fault::Kind::Twice:
        return QStringLiteral("twice");
    case Fault::Kind::StrayFirst:
        return QStringLiteral("stray-first");
    case Fault::Kind::RetCode:
        return QStringLiteral("retcode:%1").arg(fault.retCode);
    case Fault::Kind::SilentFirst:
        return QStringLiteral("silent:%1").arg(fault.silentRequests);
    case Fault::Kind::SettingsLost:
        return QStringLiteral("settings-lost");
    case Fault::Kind::SettingsCut:
        return QStringLiteral("settings-cut");
    }
    return {};
}

std::optional<Fault> faultForRequest(const std::optional<Fault> &fault, int request)
{
    if (!fault || fault->kind != Fault::Kind::SilentFirst)
        return fault;
    // Requests count from 0, so with silentRequests 3 the requests 0, 1 and 2 go unanswered and
    // request 3 is the first to get a reply.
    if (request < fault->silentRequests)
        return Fault{Fault::Kind::Silent, 0, 0};
    return std::nullopt;
}

quint16 resultUnderFault(quint16 verdict, const std::optional<Fault> &fault)
{
    if (fault && fault->kind == Fault::Kind::RetCode)
        return fault->retCode;
    return verdict;
}

QList<QByteArray> framesUnderFault(ReplyHeader answer, const std::optional<Fault> &fault)
{
    // Replacing the verdict before the header is built means the RetCode case below has only to
    // send the frame.
    answer.retCode = resultUnderFault(answer.retCode, fault);
    const QByteArray frame = buildReplyHeader(answer);
    if (!fault)
        return {frame};
    switch (fault->kind) {
    case Fault::Kind::Silent:
        return {};
    case Fault::Kind::Twice:
        return {frame, frame};
    case Fault::Kind::StrayFirst: {
        ReplyHeader stray = answer;
        // Flips the lowest bit of the high byte: 162 (0x00A2) becomes 418 (0x01A2), with the low
        // byte 0xA2 unchanged.
        stray.op = quint16(answer.op ^ 0x0100);
        // A zero code becomes 2 and any other code becomes 0, so taking the stray frame for the
        // answer always reverses the outcome.
        stray.retCode = answer.retCode == 0 ? 2 : 0;
        return {buildReplyHeader(stray), frame};
    }
    case Fault::Kind::RetCode:
    case Fault::Kind::SilentFirst: // resolved per request by faultForRequest
        return {frame};
    case Fault::Kind::SettingsLost:
        // The two settings faults touch the set LAN answer alone; other operations are answered in
        // full.
        return answer.op == kOpSetLan ? QList<QByteArray>{} : QList<QByteArray>{frame};
    case Fault::Kind::SettingsCut:
        // Twelve bytes: the header up to the MAC, without the result code at 16.
        return {answer.op == kOpSetLan ? frame.left(12) : frame};
    }
    return {frame};
}

bool actsUnanswered(const std::optional<Fault> &fault)
{
    return fault &&
           (fault->kind == Fault::Kind::SettingsLost || fault->kind == Fault::Kind::SettingsCut);
}

} // namespace scoutrel::sim
