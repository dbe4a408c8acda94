#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// HTTP/1.1 as this client speaks it, as pure functions over bytes: the request it writes and
// an incremental reader of the one reply that comes back. No socket in sight, so every framing
// rule is tested (and fuzzed) on its own.
namespace scoutrel::http {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// The bytes of one request: the request line for the URL's path and query as they stand, then
// Host, the given headers in order, Content-Length when there is a body (or the method is
// POST), "Accept-Encoding: identity" (the recorders speak plain text; nothing compressed is
// wanted) and "Connection: close" (one request per connection, never a second on it).
QByteArray requestBytes(QByteArrayView method, const QUrl &url, const HeaderList &headers,
                        const QByteArray &body);

// The most a reply's status line and headers may take, and how many header lines.
inline constexpr qsizetype kMaxReplyHeadBytes = 16 * 1024;
inline constexpr int kMaxReplyHeaderLines = 100;

// Reads one reply as its bytes arrive. A reply is complete by its Content-Length, by its last
// chunk, or (with neither) by the end of the connection, which counts only when the end is
// sure: a TCP close for plain HTTP, the TLS close alert for HTTPS. Interim 1xx replies are
// passed over. Whatever is not a well-formed reply fails at once, and a failed or complete
// reader takes no more bytes.
class ReplyReader {
public:
    enum class State { Head, Body, Done, Failed };
    enum class Fault {
        None,
        NotHttp,           // the answer does not begin as an HTTP/1.x reply
        BadHead,           // a status line or header line that is not HTTP
        HeadTooLarge,      // more than kMaxReplyHeadBytes or kMaxReplyHeaderLines
        BadLength,         // a Content-Length that is not one decimal number
        BadTransferCoding, // a transfer coding other than chunked, or chunked with a length
        BadChunk,          // a chunk size line or chunk end that is not HTTP
        Compressed,        // a content coding other than identity
        BodyTooLarge,      // more body than the limit allows
        Upgrade,           // 101: a protocol switch nobody asked for
        Closed,            // the connection ended before the reply was complete
        ClosedUnsure,      // it ended without a sure end while the body ran to the close
    };

    explicit ReplyReader(qint64 maxBody);

    // The state after `bytes`. Bytes after the end of the reply are not read.
    State feed(QByteArrayView bytes);
    // The connection ended; `sure` as above. The state after it: Done or Failed.
    State finish(bool sure);

    State state() const { return m_state; }
    Fault fault() const { return m_fault; }
    // What went wrong, for an error text: lower case, no host.
    QString faultText() const;
    bool receivedAny() const { return m_receivedAny; }
    int status() const { return m_status; }
    // The announced length, or -1 when the reply has none.
    qint64 contentLength() const { return m_contentLength; }
    const QByteArray &body() const { return m_body; }
    qint64 maxBody() const { return m_maxBody; }

private:
    enum class Framing { None, Length, Chunked, UntilClose };
    enum class ChunkPart { Size, Data, DataEnd, Trailers };

    State fail(Fault fault, QString detail = {});
    // One line of the head or of the chunk framing, without its line end; false while the
    // line is still incomplete. A line longer than `limit` fails the reply.
    [[nodiscard]] bool takeLine(QByteArray *line, qsizetype limit, Fault tooLong);
    void readHead();
    [[nodiscard]] bool readStatusLine(const QByteArray &line);
    [[nodiscard]] bool readHeaderLine(const QByteArray &line);
    void endOfHead();
    void readBody();
    void readChunks();
    [[nodiscard]] bool appendBody(QByteArrayView bytes);

    qint64 m_maxBody;
    State m_state = State::Head;
    Fault m_fault = Fault::None;
    QString m_detail;
    bool m_receivedAny = false;
    QByteArray m_pending; // bytes taken but not yet read
    qsizetype m_headBytes = 0;
    int m_headerLines = 0;
    bool m_statusSeen = false;
    int m_status = 0;
    qint64 m_contentLength = -1;
    bool m_chunked = false;
    Framing m_framing = Framing::None;
    ChunkPart m_chunkPart = ChunkPart::Size;
    qint64 m_chunkLeft = 0;
    QByteArray m_body;
};

} // namespace scoutrel::http
