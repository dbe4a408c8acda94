#pragma once

#include <QString>

#include <array>
#include <optional>

namespace scoutrel {

// The claim of one process to change one recorder (its LAN settings, disks, cloud account,
// cameras): two changes of the same recorder at once would both be answered "accepted" and
// leave it in whichever state came last. The claim is an flock() on a file named by the
// recorder's MAC in the user's runtime folder, so it is shared by every Scoutrel program of
// the user, and the kernel lets it go with the process however that ends: a crash never
// leaves a recorder claimed. Held from tryTake() until the object is destroyed.
class RecorderChangeLock {
public:
    enum class State {
        Held,   // this process holds the claim
        Busy,   // another process holds it
        Failed, // the lock file could not be made or locked (reason())
    };

    // Takes the claim on the recorder with `mac` if no other process holds it; never waits.
    static RecorderChangeLock tryTake(const std::array<unsigned char, 6> &mac);
    // The same in `folder` (made when missing); for tests.
    static RecorderChangeLock tryTakeIn(const QString &folder,
                                        const std::array<unsigned char, 6> &mac);

    // The folder of the lock files: $XDG_RUNTIME_DIR/scoutrel when XDG_RUNTIME_DIR is an
    // absolute path; else /run/user/UID/scoutrel when that runtime folder is the user's; else
    // scoutrel-UID in the temporary folder ($TMPDIR or /tmp). Each is made with mode 0700 and
    // taken only when it is a real folder (no symbolic link) owned by the user and closed to
    // others, so no other user can hold or redirect the claims.
    static std::optional<QString> lockFolder(QString *why = nullptr);

    RecorderChangeLock(RecorderChangeLock &&other) noexcept;
    RecorderChangeLock &operator=(RecorderChangeLock &&other) noexcept;
    RecorderChangeLock(const RecorderChangeLock &) = delete;
    RecorderChangeLock &operator=(const RecorderChangeLock &) = delete;
    ~RecorderChangeLock();

    State state() const { return m_state; }
    bool held() const { return m_state == State::Held; }
    const QString &path() const { return m_path; }
    // Why the claim failed (Failed), in the system's words.
    const QString &reason() const { return m_reason; }
    // The process that holds the claim (Busy), as it wrote itself into the file; none when
    // it has not yet.
    std::optional<qint64> holder() const { return m_holder; }

private:
    RecorderChangeLock() = default;
    void release();

    State m_state = State::Failed;
    int m_fd = -1;
    QString m_path;
    QString m_reason;
    std::optional<qint64> m_holder;
};

} // namespace scoutrel
