/*
 * Checks two functions that keep unsafe characters away from a terminal: terminalSafe, which shows
 * a '?' in place of each one, and escapeUnsafeInJson, which rewrites them as JSON escapes so that
 * the value survives parsing. The first is driven by a table of inputs and expected texts. The
 * second gets one document built from the unsafeCharacters list, which is then searched as raw
 * text and parsed back.
 */
#include "support/TerminalText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// Code point by code point: QString::fromUcs4 would take a leading U+FEFF for a byte order
// mark and drop it.
QString fromUcs4(std::initializer_list<char32_t> codePoints)
{
    QString text;
    // A code point above U+FFFF adds two UTF-16 units: 0x1F4F9 becomes D83D DCF9.
    for (char32_t c : codePoints)
        text += QChar::fromUcs4(c);
    return text;
}

// Code points that must never reach a terminal raw.
QStringList unsafeCharacters()
{
    // The entries are strings rather than QChars because U+E0041 does not fit in one UTF-16 unit.
    return {fromUcs4({0x1B}),   fromUcs4({0x07}),   fromUcs4({0x7F}),   fromUcs4({0x85}),
            fromUcs4({0x9B}),   fromUcs4({0xAD}),   fromUcs4({0x200D}), fromUcs4({0x202A}),
            fromUcs4({0x202E}), fromUcs4({0x2066}), fromUcs4({0x2069}), fromUcs4({0x2028}),
            fromUcs4({0x2029}), fromUcs4({0xFEFF}), fromUcs4({0xE0041})};
}

} // namespace

class TestTerminalText : public QObject {
    Q_OBJECT
private slots:
    void terminalSafe_replacesEachUnsafeCodePoint_data();
    void terminalSafe_replacesEachUnsafeCodePoint();
    void escapeUnsafeInJson_keepsTheValueAndHidesTheBytes();
};

void TestTerminalText::terminalSafe_replacesEachUnsafeCodePoint_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("Lobby XRV-2000") << QStringLiteral("Lobby XRV-2000");
    QTest::newRow("letters beyond ASCII and beyond the BMP stay")
        << fromUcs4({u'B', 0xFC, u'r', u'o', u' ', 0x5009, 0x5EAB, u' ', 0x1F4F9})
        << fromUcs4({u'B', 0xFC, u'r', u'o', u' ', 0x5009, 0x5EAB, u' ', 0x1F4F9});
    // Only the ESC is replaced. The printable "[2J" stays, but without the ESC it no longer clears
    // the screen.
    QTest::newRow("escape sequence")
        << QStringLiteral("\x1b[2JLobby") << QStringLiteral("?[2JLobby");
    QTest::newRow("line break and tab")
        << QStringLiteral("a\nb\tc\rd") << QStringLiteral("a?b?c?d");
    QTest::newRow("DEL and C1 controls: NEL, CSI")
        << fromUcs4({u'a', 0x7F, u'b', 0x85, u'c', 0x9B, u'2', u'J'}) << QStringLiteral("a?b?c?2J");
    // With the override obeyed, this text would be displayed as "Lobby"; replaced, it shows its
    // stored order.
    QTest::newRow("right-to-left override reorders the row")
        << fromUcs4({0x202E, u'y', u'b', u'b', u'o', u'L', 0x202C}) << QStringLiteral("?ybboL?");
    QTest::newRow("embeddings and isolates")
        << fromUcs4({0x202A, 0x202B, 0x202D, u'x', 0x2066, 0x2067, 0x2068, 0x2069})
        << QStringLiteral("???x????");
    QTest::newRow("line and paragraph separators")
        << fromUcs4({u'a', 0x2028, u'b', 0x2029}) << QStringLiteral("a?b?");
    QTest::newRow("zero-width and soft hyphen, byte order mark")
        << fromUcs4({u'L', 0x200B, 0x200D, u'o', 0xAD, 0xFEFF}) << QStringLiteral("L??o??");
    QTest::newRow("format character beyond the BMP is one '?'")
        << fromUcs4({u'A', 0xE0041, u'B'}) << QStringLiteral("A?B");
    // Neither surrogate has its partner next to it, so each counts as one unsafe unit and gives
    // its own '?'.
    QTest::newRow("unpaired surrogates")
        << (QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00))
        << QStringLiteral("a?b?");
}

void TestTerminalText::terminalSafe_replacesEachUnsafeCodePoint()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(scoutrel::terminalSafe(text), shown);
}

void TestTerminalText::escapeUnsafeInJson_keepsTheValueAndHidesTheBytes()
{
    QJsonArray names;
    for (const QString &c : unsafeCharacters())
        names.append(QStringLiteral("N") + c + QStringLiteral("e"));
    const QString kept = fromUcs4({0xE9, 0x5009, 0x1F4F9});
    names.append(kept);
    const QJsonObject document{{QStringLiteral("names"), names},
                               {QStringLiteral("nested"), QJsonObject{{QStringLiteral("k"), 1}}}};
    const QByteArray json =
        scoutrel::escapeUnsafeInJson(QJsonDocument(document).toJson(QJsonDocument::Indented));

    const QString text = QString::fromUtf8(json);
    for (const QString &c : unsafeCharacters())
        QVERIFY2(!text.contains(c), qPrintable(QString::number(c.at(0).unicode(), 16)));
    QVERIFY2(text.contains(kept), "characters that are safe stay as they are");
    // JSON escapes a code point beyond the BMP as its two surrogates: E0041 - 10000 = D0041, whose
    // upper bits 340 give DB40 and lower ten bits 41 give DC41.
    QVERIFY2(json.contains("\\u202e") && json.contains("\\udb40\\udc41"), json.constData());
    // Line feeds between tokens must stay raw, since an escape outside a string is not valid JSON.
    QVERIFY2(json.contains('\n'), "the indented layout stays");
    QJsonParseError error;
    const QJsonDocument read = QJsonDocument::fromJson(json, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Parsing undoes the escapes, so equality shows that no character was lost or changed.
    QCOMPARE(read.object(), document);
}

QTEST_APPLESS_MAIN(TestTerminalText)
#include "test_terminal_text.moc"
