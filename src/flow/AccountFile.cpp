/*
 * Creates the CSV file of generated accounts and appends one row per recorder. create() opens the
 * file and hands the descriptor to an AccountFile, which closes it when destroyed. The header and
 * the rows go through writeAll(), which reports success only after both the write and the sync.
 * Rows follow one another because the descriptor keeps its position between calls.
 */
#include "flow/AccountFile.h"

#include "discovery/DeviceRecord.h"
#include "flow/RecordExport.h"
#include "platform/SecretWipe.h"
#include "support/UtilMethod.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scoutrel {

std::unique_ptr<AccountFile> AccountFile::create(const QString &path, QString *why)
{
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL fails on anything that exists there, a dangling symbolic link included.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        // Saved at once, because the string calls below may change errno.
        const int error = errno;
        *why = error == EEXIST ? QStringLiteral("%1 exists already; give a new file").arg(path)
                               : QStringLiteral("cannot create %1: %2")
                                     .arg(path, QString::fromLocal8Bit(std::strerror(error)));
        return nullptr;
    }
    // The umask can only take bits away; the mode is set whole all the same.
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    // From here the object owns the descriptor, so a failed header write closes it too.
    std::unique_ptr<AccountFile> file(new AccountFile(fd, path));
    if (!file->writeAll(QByteArrayLiteral("mac,name,ip,user,password\r\n"), why))
        return nullptr;
    return file;
}

AccountFile::~AccountFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool AccountFile::addRow(const TKelvaroReply &recorder, const QString &user,
                         const QString &password, QString *why)
{
    QByteArray row = UtilMethod::macToString(recorder.mac).toUtf8() + ',' +
                     csvField(textField(recorder.nvrName), true) + ',' +
                     UtilMethod::ipToString(recorder.ip).toUtf8() + ',' + csvField(user, false) +
                     ',';
    QByteArray secret = csvField(password, false);
    row += secret;
    row += "\r\n";
    // The result is kept instead of returned at once, so that both buffers are wiped on failure
    // too.
    const bool written = writeAll(row, why);
    wipe(secret);
    wipe(row);
    return written;
}

bool AccountFile::writeAll(const QByteArray &bytes, QString *why)
{
    qsizetype done = 0;
    // write() may take only part: if 25 of 40 bytes go out, the next pass sends the other 15.
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 counts as a failure, since retrying it might never end.
        if (n <= 0) {
            *why = QStringLiteral("cannot write %1: %2")
                       .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        done += n;
    }
    if (::fsync(m_fd) != 0) {
        *why = QStringLiteral("cannot write %1 to the disk: %2")
                   .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

} // namespace scoutrel
