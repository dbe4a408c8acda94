#pragma once

// Captures what the code under test writes to a standard stream (a file descriptor), for the
// unit tests of scoutrel-cli's command lines: the stream goes to a temporary file while the
// capture lives, and comes back after.
#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace scoutrel::test {

class StreamCapture {
public:
    explicit StreamCapture(int fd) : m_fd(fd)
    {
        std::fflush(nullptr);
        m_file.open();
        m_saved = ::dup(fd);
        ::dup2(m_file.handle(), fd);
    }
    ~StreamCapture() { restore(); }
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;

    // Everything written so far; the stream is back where it was from here on.
    QByteArray text()
    {
        restore();
        QFile read(m_file.fileName());
        read.open(QIODevice::ReadOnly);
        return read.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(nullptr);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        m_saved = -1;
    }

    int m_fd;
    int m_saved = -1;
    QTemporaryFile m_file;
};

} // namespace scoutrel::test
