/*
 * Checks the octet field rule twice: by asking CustomTextFieldFormatter directly about whole
 * strings, and by typing, pasting and deleting in a QLineEdit that uses it as validator. The alert
 * sound is replaced by a counter, set to zero before each data row, so every row states both the
 * outcome and how many sounds it may cause. The pattern is that a text over the length limit is
 * refused silently, while one of allowed length with wrong content is refused with a sound.
 */
#include "ui/AlertSound.h"
#include "ui/CustomTextFieldFormatter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QtTest>

// The octet field rule: what a field may hold, which refusals sound, and that typing and
// pasting into a real field are ruled the same way.
class TestTextFieldFormatter : public QObject {
    Q_OBJECT

private:
    // Sounds asked for since init(), which Qt Test runs again before each data row, so rows do not
    // add up.
    int m_sounds = 0;

private slots:
    void init()
    {
        m_sounds = 0;
        scoutrel::AlertSound::setPlayer([this] { ++m_sounds; });
    }
    // Runs after each row, failed or not, and drops the player that holds a pointer to this
    // object.
    void cleanup() { scoutrel::AlertSound::setPlayer({}); }

    void rule_data()
    {
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("sounds");

        QTest::newRow("empty") << 3 << "" << true << 0;
        QTest::newRow("one digit") << 3 << "7" << true << 0;
        QTest::newRow("three digits") << 3 << "192" << true << 0;
        // The limit counts characters and not value, so 999 passes although no octet can hold it.
        QTest::newRow("above an octet is fine here") << 3 << "999" << true << 0;
        QTest::newRow("fourth digit, silent") << 3 << "1923" << false << 0;
        // Wrong on both counts, yet silent: length is what decides first, and the letters do not
        // matter any more.
        QTest::newRow("fourth letter, silent") << 3 << "abcd" << false << 0;
        // A sign takes up one of the three characters, so only two digits fit beside it.
        QTest::newRow("minus and two digits") << 3 << "-12" << true << 0;
        QTest::newRow("plus and two digits") << 3 << "+12" << true << 0;
        QTest::newRow("leading space") << 3 << " 12" << true << 0;
        QTest::newRow("trailing space") << 3 << "12 " << true << 0;
        QTest::newRow("spaces both sides") << 3 << " 1 " << true << 0;
        QTest::newRow("tab before") << 3 << "\t1" << true << 0;
        QTest::newRow("letter") << 3 << "a" << false << 1;
        QTest::newRow("digit then letter") << 3 << "1a" << false << 1;
        QTest::newRow("decimal point") << 3 << "1.5" << false << 1;
        // Empty text is fine but a lone sign is not, so a sign cannot be the first key typed into
        // an empty field.
        QTest::newRow("sign alone") << 3 << "-" << false << 1;
        QTest::newRow("two signs") << 3 << "--1" << false << 1;
        QTest::newRow("space after sign") << 3 << "- 1" << false << 1;
        QTest::newRow("two numbers") << 3 << "1 2" << false << 1;
        QTest::newRow("white space only") << 3 << "  " << false << 1;
        // Unicode counts this character as a digit, so a check by QChar::isDigit() alone would let
        // it through.
        QTest::newRow("non-ASCII digit") << 3 << QString(QChar(0x0661)) << false << 1;
        // Fourteen digits are more than a 32-bit integer can hold, so the rule must not depend on
        // converting the text to an int.
        QTest::newRow("no limit by default") << -1 << "12345678901234" << true << 0;
        QTest::newRow("no limit still rules") << -1 << "12345678901x" << false << 1;
    }
    void rule()
    {
        QFETCH(int, maxLength);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(int, sounds);

        CustomTextFieldFormatter formatter;
        // A negative maxLength leaves the setter uncalled, so those rows test the formatter's own
        // default.
        if (maxLength >= 0)
            formatter.setMaximumLength(maxLength);
        QCOMPARE(formatter.isPartialStringValid(text), accepted);
        QCOMPARE(m_sounds, sounds);
    }

    // Edits on a real field: the refused edit leaves the text as it was.
    void field_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("action"); // "type:TEXT", "paste:TEXT", "clear"
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("sounds");

        QTest::newRow("type a fourth digit") << "192"
                                             << "type:8"
                                             << "192" << 0;
        QTest::newRow("type a letter into empty") << ""
                                                  << "type:a"
                                                  << "" << 1;
        // Only the x is refused and sounds; the 1 before it and the 2 after it stay, giving 12.
        QTest::newRow("type digits and a letter") << ""
                                                  << "type:1x2"
                                                  << "12" << 1;
        QTest::newRow("type four digits") << ""
                                          << "type:2550"
                                          << "255" << 0;
        QTest::newRow("delete everything") << "192"
                                           << "clear"
                                           << "" << 0;
        QTest::newRow("paste two digits") << ""
                                          << "paste:42"
                                          << "42" << 0;
        // A paste is judged as one edit, so the space spoils all of it and even the 4 is not kept.
        QTest::newRow("paste digit space digit") << ""
                                                 << "paste:4 2"
                                                 << "" << 1;
        // The result would be 1234, four characters. It is refused whole and not cut to 123, and
        // silently, as it is over the limit.
        QTest::newRow("paste past the limit") << "12"
                                              << "paste:34"
                                              << "12" << 0;
        // The result would be 1ab, which is within the limit, so the letters are what refuse it
        // and the sound is due.
        QTest::newRow("paste a word") << "1"
                                      << "paste:ab"
                                      << "1" << 1;
    }
    void field()
    {
        QFETCH(QString, start);
        QFETCH(QString, action);
        QFETCH(QString, expected);
        QFETCH(int, sounds);

        QLineEdit edit;
        CustomTextFieldFormatter formatter;
        formatter.setMaximumLength(3);
        // The field does not take ownership of the validator; both are locals of this test.
        edit.setValidator(&formatter);
        edit.setText(start);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.setFocus();
        // Puts the cursor at the end with nothing selected, so input is added to the start text
        // and does not replace it.
        edit.end(false);

        if (action.startsWith(QLatin1String("type:"))) {
            QTest::keyClicks(&edit, action.mid(5));
        } else if (action.startsWith(QLatin1String("paste:"))) {
            QGuiApplication::clipboard()->setText(action.mid(6));
            // Makes sure the clipboard took the text, so that a clipboard problem is not mistaken
            // for a refused paste.
            QCOMPARE(QGuiApplication::clipboard()->text(), action.mid(6));
            QTest::keySequence(&edit, QKeySequence::Paste);
        } else {
            // The remaining action is "clear": everything is selected and removed by one key, so
            // the field goes from 192 to empty in a single edit.
            edit.selectAll();
            QTest::keyClick(&edit, Qt::Key_Backspace);
        }
        QCOMPARE(edit.text(), expected);
        // Counts from init() on, so the start text must not cause a sound either.
        QCOMPARE(m_sounds, sounds);
    }
};

QTEST_MAIN(TestTextFieldFormatter)
#include "test_text_field_formatter.moc"
