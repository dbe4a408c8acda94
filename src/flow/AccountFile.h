#pragma once

#include "discovery/TKelvaroReply.h"

#include <QString>

#include <memory>

// The file of the accounts that set-account generates: CSV (RFC 4180, CR LF line ends)
// with the header mac,name,ip,user,password. It is made new with mode 0600 (readable by its
// owner alone) and never over anything that exists at its path, a symbolic link included.
// Each row is on the disk before addRow() returns, so a password that is about to go to a
// recorder is never lost with the process.
namespace scoutrel {

class AccountFile {
public:
    // None, with the system's reason in `why`, when the file cannot be made.
    static std::unique_ptr<AccountFile> create(const QString &path, QString *why);
    ~AccountFile();
    AccountFile(const AccountFile &) = delete;
    AccountFile &operator=(const AccountFile &) = delete;

    // Writes the row and syncs it; the row's bytes are wiped from memory once written.
    [[nodiscard]] bool addRow(const TKelvaroReply &recorder, const QString &user,
                              const QString &password, QString *why);
    const QString &path() const { return m_path; }

private:
    AccountFile(int fd, const QString &path) : m_fd(fd), m_path(path) {}
    [[nodiscard]] bool writeAll(const QByteArray &bytes, QString *why);

    int m_fd = -1;
    QString m_path;
};

} // namespace scoutrel
