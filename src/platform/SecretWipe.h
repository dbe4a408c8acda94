#pragma once

#include <QByteArray>
#include <QString>

#include <string>

// Overwriting secrets (passwords, key texts, digest inputs) when their holder is done with
// them, so they do not linger in freed memory. Qt shares text buffers between copies: a
// holder can overwrite a buffer only while it is the buffer's sole holder. A shared one is
// let go instead, and the last holder that wipes overwrites it; copies held by holders that
// never wipe (a line edit's own text, say) are out of reach.
namespace scoutrel {

// Overwrites the contents with zeros in place when this is their only holder (true); a
// shared or borrowed buffer is left as it is (false). The variable keeps its size.
bool overwrite(QByteArray &bytes);
bool overwrite(QString &text);

// overwrite(), then empty the variable either way.
bool wipe(QByteArray &bytes);
bool wipe(QString &text);
// The whole allocation, past size() too, then empty.
void wipe(std::string &text);

// Wipes `secret` when it goes out of scope: declared before the copies a function hands
// around, it runs after they are gone, when it holds the last reference.
template <typename T> class WipeOnExit {
public:
    explicit WipeOnExit(T &secret) : m_secret(secret) {}
    ~WipeOnExit() { wipe(m_secret); }
    WipeOnExit(const WipeOnExit &) = delete;
    WipeOnExit &operator=(const WipeOnExit &) = delete;

private:
    T &m_secret;
};

} // namespace scoutrel
