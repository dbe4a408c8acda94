#pragma once

#include "http/HttpConfig.h"
#include "http/HttpError.h"
#include "platform/Timing.h"

#include <QObject>
#include <QString>

#include <functional>

// One command of the HTTP engine run to its end, with the decision that the window and the
// terminal share: the engine counts any reply as an answer, so the first reply outside 2xx
// (401, 404, ...) ends the command there, unless the engine deals with that status itself (a
// one-slot recorder's 404, a passing error of the format poll).
namespace scoutrel {

struct HttpOutcome {
    bool finished = false;  // the command ran to its end with 2xx replies
    int cmd = -1;           // the command code when it ended, or when it failed
    qint64 badStatus = 0;   // a reply outside 2xx stopped the command there
    bool stopped = false;   // the progress callback stopped it
    bool abandoned = false; // another command took the engine first
    HttpError error;        // when none of the above: the request failed

    // The kinds a front tells apart, each with a text of its own.
    enum class Kind {
        Done,
        Refused,
        NotOffered,
        BadStatus,
        TimedOut,
        Tls,
        Trust,
        Failed,
        Stopped,
        Abandoned
    };
    Kind kind() const;
};

// Owns the engine and runs one command at a time through it; a new run abandons the one in
// flight, whose `done` is then called with `abandoned` set (on the event loop). Main thread.
class HttpCommandRun : public QObject, public HttpConfigDelegate {
    Q_OBJECT
public:
    using Start = std::function<void(HttpConfig &)>;
    using Done = std::function<void(const HttpOutcome &)>;
    // Answer false to end the command there (`stopped`).
    using Progress = std::function<bool(int hdd, const QString &value)>;

    explicit HttpCommandRun(Timing timing = {}, http::CertificatePins *pins = nullptr,
                            QObject *parent = nullptr);
    ~HttpCommandRun() override;

    HttpConfig &client() { return m_client; }
    // Starts the command with `start`; `done` is called once, never before run() returns.
    void run(const Start &start, Done done, Progress progress = {});
    // Ends the command in flight; its `done` is called with `abandoned`.
    void abandon();
    bool isRunning() const { return static_cast<bool>(m_done); }

    void onHttpConfigDidFinish(HttpConfig *config, int cmd) override;
    void onHttpUpdateFormatStatus(HttpConfig *config, int cmd, int hdd,
                                  const QString &format) override;
    void onHttpDidError(const HttpError &error) override;

private:
    void end(HttpOutcome outcome);

    HttpConfig m_client;
    Done m_done;
    Progress m_progress;
};

} // namespace scoutrel
