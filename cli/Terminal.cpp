#include "Terminal.h"

#include "platform/SecretWipe.h"
#include "support/HMLocalization.h"

#include <QStringDecoder>
#include <QTextStream>

#include <cerrno>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace scoutrel::cli {

std::optional<QString> readPasswordLine(bool *notUtf8)
{
    if (notUtf8)
        *notUtf8 = false;
    // read(2) one byte at a time into a buffer of our own: no C library buffer keeps the
    // secret, or the lines after it, for the rest of the run, and what follows the line stays
    // unread for the next secret (or for whatever reads the input after this program).
    std::string line;
    line.reserve(256);
    // The line is a password: its bytes are wiped whatever becomes of it.
    WipeOnExit<std::string> wipeLine(line);
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        if (line.size() == line.capacity()) {
            // Grown by hand, so that the shorter buffer is wiped rather than freed as it is.
            std::string larger;
            larger.reserve(line.capacity() * 2);
            larger.assign(line);
            wipe(line);
            line.swap(larger);
        }
        line.push_back(c);
    }
    if (!any)
        return std::nullopt;
    return passwordFromLine(QByteArrayView(line.data(), qsizetype(line.size())), notUtf8);
}

std::optional<QString> passwordFromLine(QByteArrayView line, bool *notUtf8)
{
    if (notUtf8)
        *notUtf8 = false;
    if (line.endsWith('\r'))
        line.chop(1);
    // A byte order mark at the start is a character of the password like any other; the
    // decoder would drop it unless told to keep it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(line);
    if (decoder.hasError()) {
        wipe(text);
        if (notUtf8)
            *notUtf8 = true;
        return std::nullopt;
    }
    return text;
}

QString unusableLine(bool notUtf8, const QString &otherwise)
{
    return notUtf8 ? QStringLiteral("the password given is not valid UTF-8 text; it was not used")
                   : otherwise;
}

bool stdinIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

std::optional<QString> promptPassword(const QString &prompt, bool *notUtf8)
{
    // Echo goes off before the prompt shows, so an answer typed the moment it appears is
    // never echoed.
    termios saved{};
    const bool haveTerminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QTextStream(stderr) << prompt << Qt::flush;
    const std::optional<QString> line = readPasswordLine(notUtf8);
    if (haveTerminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return line;
}

void useTextTable()
{
    HMLocalization *table = HMLocalization::sharedInstance();
    if (table->activeLanguage().isEmpty())
        table->setLanguage(QStringLiteral("en"));
}

QString localized(const QString &key)
{
    useTextTable();
    return HMLocalization::sharedInstance()->localizedStringForKey(key);
}

} // namespace scoutrel::cli
