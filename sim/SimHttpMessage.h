#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// HTTP/1.x messages as the simulated recorders and portal read and write them: pure functions
// over bytes, no sockets. Everything read here comes from the network, so every limit is
// checked before anything is kept.
namespace scoutrel::sim {

inline constexpr qsizetype kMaxHeaderBlock = 16 * 1024;
inline constexpr qsizetype kMaxBody = 64 * 1024;

struct HttpRequest {
    QByteArray method;
    QByteArray target;  // as sent: path, then "?" and the query when there is one
    QByteArray version; // "HTTP/1.0" or "HTTP/1.1"
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case, values trimmed
    QByteArray body;

    QByteArray path() const;
    std::optional<QByteArray> query() const; // none without a "?"
    std::optional<QByteArray> header(QByteArrayView lowerName) const;
};

// The outcome of reading a connection's bytes so far.
struct ParsedRequest {
    enum class State { Incomplete, Complete, Failed };
    State state = State::Incomplete;
    HttpRequest request; // when failed: whatever was read before the fault
    int status = 0;      // when failed: the status to answer (400, 413, 431, 501)
    QString reason;      // when failed: why, for the log
};

// Reads one request from the start of `bytes`. Incomplete while more bytes may complete it;
// bytes after the request are left alone (every reply closes the connection).
ParsedRequest parseRequest(QByteArrayView bytes);

struct HttpResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers; // beyond the ones every reply carries
    QByteArray body;
    // No reply at all: the connection is held open until the client goes, as a recorder
    // whose web server hangs does.
    bool held = false;
};

// A text/plain reply with Content-Length and "Connection: close".
QByteArray writeResponse(const HttpResponse &response);
HttpResponse textResponse(int status, const QByteArray &body);
QByteArray reasonPhrase(int status);

// Strict percent-decoding: "%" takes exactly two hex digits; `plusIsSpace` as in forms.
std::optional<QByteArray> percentDecode(QByteArrayView text, bool plusIsSpace);

// "a=1&b=2": pairs split at "&" (empty pairs ignored), each at its first "=", names and values
// percent-decoded with "+" as a space and read as UTF-8. None when any of that fails.
using FormFields = QList<QPair<QString, QString>>;
std::optional<FormFields> parseForm(QByteArrayView text);
std::optional<QString> field(const FormFields &fields, const QString &name); // the first

// UTF-8 that decodes without a fault; none otherwise.
std::optional<QString> strictUtf8(const QByteArray &bytes);

// Standard Base64 with padding and nothing else; none for anything that is not exactly that.
std::optional<QByteArray> strictBase64(QByteArrayView text);

// The user name and password of an "Authorization: Basic ..." value; none when it is not one.
struct BasicCredentials {
    QString user;
    QString password;
};
std::optional<BasicCredentials> basicCredentials(QByteArrayView headerValue);

// The query or form text with the values of password-like fields replaced by "***"; every
// other byte stays as it arrived, percent-encoding included.
QByteArray redactSecrets(QByteArrayView pairs);
// The same for a request target: only its query is touched.
QByteArray redactTarget(QByteArrayView target);

} // namespace scoutrel::sim
