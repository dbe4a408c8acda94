/*
 * Paints real widgets into images and judges colour and alignment from the pixels, so the checks
 * do not depend on how the styling is done. Each row of the data table gives a colour, an
 * alignment and a band; the button test applies them, grabs the widget and has the pixel helper
 * find the title's mean position. The check box test uses only the helper's count, comparing a
 * grab before the call with one after it.
 */
#include "ui/UtilMethodColors.h"

#include <QCheckBox>
#include <QPushButton>
#include <QtTest>

namespace {

// The mean x of the pixels close to `colour`, as a fraction of the width; -1 when none.
double whereColourIs(const QImage &image, const QColor &colour, int *count)
{
    double sum = 0;
    *count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are added, so (10, 180, 245) against (0, 173, 239)
            // gives 10 + 7 + 6 = 23 and counts, while white gives 353 and does not. Blended pixels
            // at glyph edges may fall outside.
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) +
                    qAbs(c.blue() - colour.blue()) <
                40) {
                sum += x;
                ++*count;
            }
        }
    }
    // Matches at x 100 and 300 in an image 400 wide give 200 / 400 = 0.5. The zero test prevents a
    // division by zero, and -1 lies below every band.
    return *count ? sum / *count / image.width() : -1;
}

} // namespace

// The colour operations, judged by what a button and a check box paint.
class TestUtilMethodColors : public QObject {
    Q_OBJECT

private slots:
    void button_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("alignment"); // 0 via setButton
        QTest::addColumn<double>("lowest");
        QTest::addColumn<double>("highest");
        const QColor title(0, 173, 239);
        QTest::newRow("setButton is left-aligned") << title << 0 << 0.0 << 0.35;
        QTest::newRow("left") << QColor(200, 0, 0) << int(Qt::AlignLeft) << 0.0 << 0.35;
        QTest::newRow("centre") << QColor(0, 140, 0) << int(Qt::AlignHCenter) << 0.35 << 0.65;
        QTest::newRow("right") << title << int(Qt::AlignRight) << 0.65 << 1.0;
    }
    void button()
    {
        QFETCH(QColor, colour);
        QFETCH(int, alignment);
        QFETCH(double, lowest);
        QFETCH(double, highest);
        QPushButton button(QStringLiteral("WWWW"));
        QFont font = button.font();
        font.setPixelSize(20);
        font.setBold(true);
        button.setFont(font);
        // Much wider than the short title, so left, centred and right titles fall in separate
        // bands.
        button.resize(400, 40);
        if (alignment == 0)
            scoutrel::UtilMethodColors::setButton(&button, colour);
        else
            scoutrel::UtilMethodColors::setAlignButton(&button, colour, Qt::Alignment(alignment));
        const QImage image = button.grab().toImage();
        int count = 0;
        const double where = whereColourIs(image, colour, &count);
        // Checked before the position, since with no matches that would only report -1.
        QVERIFY2(count > 20, "the title is not painted in the colour");
        QVERIFY2(where >= lowest && where <= highest, qPrintable(QString::number(where)));
        QCOMPARE(button.font(), font);
    }

    void checkBoxKeepsItsTitleAndFont()
    {
        QCheckBox box(QStringLiteral("WWWW"));
        QFont font = box.font();
        font.setPixelSize(20);
        font.setBold(true);
        box.setFont(font);
        box.resize(200, 40);
        const QColor grey = scoutrel::UtilMethodColors::getGrayColor();
        const QColor colour(200, 0, 0);
        int before = 0;
        // Must be grabbed before the colour is set: a count of 0 here shows that the later matches
        // come from the call.
        whereColourIs(box.grab().toImage(), colour, &before);
        scoutrel::UtilMethodColors::setCheckBox(&box, colour);
        int after = 0;
        whereColourIs(box.grab().toImage(), colour, &after);
        QCOMPARE(before, 0);
        QVERIFY(after > 20);
        QCOMPARE(box.text(), QStringLiteral("WWWW"));
        QCOMPARE(box.font(), font);
        QCOMPARE(grey, QColor(245, 244, 244));
    }

    void nullControlsAreIgnored()
    {
        // There is nothing to compare; the test passes when both calls return.
        scoutrel::UtilMethodColors::setButton(nullptr, Qt::red);
        scoutrel::UtilMethodColors::setCheckBox(nullptr, Qt::red);
    }
};

QTEST_MAIN(TestUtilMethodColors)
#include "test_util_method_colors.moc"
