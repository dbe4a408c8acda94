#pragma once

// Runs scoutrel-cli on a pseudo-terminal and answers its prompts as a user typing would.
// Only used inside the private test network.
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QThread>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace scoutrel::test {

struct TerminalRun {
    int exitCode = -1;
    int prompts = 0;
    QByteArray transcript; // everything the terminal showed
};

// Each time one of `prompts` shows, the next of `answers` is typed (Ctrl-D once they run out).
// `environment` is set in the command's environment. Gives up after `limitMs`.
inline TerminalRun runOnTerminal(const QStringList &arguments, const QList<QByteArray> &prompts,
                                 QList<QByteArray> answers, int limitMs = 20000,
                                 const QList<QPair<QByteArray, QByteArray>> &environment = {})
{
    const QByteArray program = qEnvironmentVariable("SCOUTREL_CLI").toLocal8Bit();
    std::vector<std::string> storage{program.toStdString()};
    for (const QString &a : arguments)
        storage.push_back(a.toStdString());
    storage.push_back("--time-scale-ms-per-second");
    storage.push_back("50");
    std::vector<char *> argv;
    for (std::string &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    TerminalRun run;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return run;
    if (pid == 0) {
        for (const auto &variable : environment)
            ::setenv(variable.first.constData(), variable.second.constData(), 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    QElapsedTimer clock;
    clock.start();
    qsizetype answeredUpTo = 0;
    while (clock.elapsed() < limitMs) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break; // the command has ended and closed its terminal
        run.transcript.append(buffer, n);
        for (;;) {
            qsizetype at = -1;
            qsizetype length = 0;
            for (const QByteArray &prompt : prompts) {
                const qsizetype found = run.transcript.indexOf(prompt, answeredUpTo);
                if (found >= 0 && (at < 0 || found < at)) {
                    at = found;
                    length = prompt.size();
                }
            }
            if (at < 0)
                break;
            ++run.prompts;
            answeredUpTo = at + length;
            const QByteArray answer =
                answers.isEmpty() ? QByteArrayLiteral("\x04") : answers.takeFirst();
            if (::write(master, answer.constData(), size_t(answer.size())) < 0)
                break;
        }
    }
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 300 && done == 0; ++i) {
        done = ::waitpid(pid, &status, WNOHANG);
        if (done == 0)
            QThread::msleep(10);
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        status = -1;
    }
    ::close(master);
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

} // namespace scoutrel::test
