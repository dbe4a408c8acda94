#include "support/RecorderChangeLock.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scoutrel {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether `path` is a folder (not a link to one) of this user that no one else may enter.
bool isPrivateFolder(const QByteArray &path, QString *why)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        if (why)
            *why = QStringLiteral("%1: %2").arg(QFile::decodeName(path), systemReason(errno));
        return false;
    }
    QString problem;
    if (!S_ISDIR(info.st_mode))
        problem = QStringLiteral("is not a folder");
    else if (info.st_uid != ::geteuid())
        problem = QStringLiteral("belongs to another user");
    else if ((info.st_mode & 077) != 0)
        problem = QStringLiteral("is open to other users");
    if (problem.isEmpty())
        return true;
    if (why)
        *why = QStringLiteral("%1 %2").arg(QFile::decodeName(path), problem);
    return false;
}

// Makes `path` with mode 0700 when it is missing, then takes it only when it is private.
bool ensurePrivateFolder(const QByteArray &path, QString *why)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        if (why)
            *why = QStringLiteral("cannot make %1: %2")
                       .arg(QFile::decodeName(path), systemReason(errno));
        return false;
    }
    return isPrivateFolder(path, why);
}

QString macFileName(const std::array<unsigned char, 6> &mac)
{
    QString name;
    for (const unsigned char byte : mac)
        name += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    return name + QStringLiteral(".lock");
}

std::optional<qint64> readHolder(int fd)
{
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return std::nullopt;
    bool ok = false;
    const qint64 pid = QByteArray(text, n).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
}

} // namespace

std::optional<QString> RecorderChangeLock::lockFolder(QString *why)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/')) {
        const QByteArray folder = runtime + "/scoutrel";
        if (!ensurePrivateFolder(folder, why))
            return std::nullopt;
        return QFile::decodeName(folder);
    }
    // Without the variable (a cron job, su, a service): the user's runtime folder where the
    // system made one, else a folder of our own among the temporary files.
    const QByteArray uid = QByteArray::number(qulonglong(::geteuid()));
    const QByteArray userRuntime = "/run/user/" + uid;
    if (isPrivateFolder(userRuntime, nullptr)) {
        const QByteArray folder = userRuntime + "/scoutrel";
        if (!ensurePrivateFolder(folder, why))
            return std::nullopt;
        return QFile::decodeName(folder);
    }
    const QByteArray folder = QFile::encodeName(QDir::tempPath()) + "/scoutrel-" + uid;
    if (!ensurePrivateFolder(folder, why))
        return std::nullopt;
    return QFile::decodeName(folder);
}

RecorderChangeLock RecorderChangeLock::tryTake(const std::array<unsigned char, 6> &mac)
{
    QString why;
    const std::optional<QString> folder = lockFolder(&why);
    if (!folder) {
        RecorderChangeLock lock;
        lock.m_reason = why;
        return lock;
    }
    return tryTakeIn(*folder, mac);
}

RecorderChangeLock RecorderChangeLock::tryTakeIn(const QString &folder,
                                                 const std::array<unsigned char, 6> &mac)
{
    RecorderChangeLock lock;
    if (!ensurePrivateFolder(QFile::encodeName(folder), &lock.m_reason))
        return lock;
    lock.m_path = folder + u'/' + macFileName(mac);
    const QByteArray path = QFile::encodeName(lock.m_path);
    // Never through a link: the folder is ours, but a file in it may still have been put there.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        lock.m_reason = QStringLiteral("%1: %2").arg(lock.m_path, systemReason(errno));
        return lock;
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            lock.m_state = State::Busy;
            lock.m_holder = readHolder(fd);
        } else {
            lock.m_reason = QStringLiteral("%1: %2").arg(lock.m_path, systemReason(error));
        }
        ::close(fd);
        return lock;
    }
    // The file stays when the claim ends: removing it could let two processes hold claims
    // on two files of the same name.
    lock.m_fd = fd;
    lock.m_state = State::Held;
    const QByteArray pid = QByteArray::number(qlonglong(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    return lock;
}

RecorderChangeLock::RecorderChangeLock(RecorderChangeLock &&other) noexcept
    : m_state(other.m_state), m_fd(other.m_fd), m_path(std::move(other.m_path)),
      m_reason(std::move(other.m_reason)), m_holder(other.m_holder)
{
    other.m_fd = -1;
    other.m_state = State::Failed;
}

RecorderChangeLock &RecorderChangeLock::operator=(RecorderChangeLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_state = other.m_state;
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        m_reason = std::move(other.m_reason);
        m_holder = other.m_holder;
        other.m_fd = -1;
        other.m_state = State::Failed;
    }
    return *this;
}

RecorderChangeLock::~RecorderChangeLock()
{
    release();
}

void RecorderChangeLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd); // ends the claim
    m_fd = -1;
}

} // namespace scoutrel
