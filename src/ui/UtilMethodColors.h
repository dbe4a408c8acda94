#pragma once

#include <QColor>
#include <Qt>

class QAbstractButton;
class QCheckBox;

// The colour operations of the utility methods, kept apart from the widget-free conversions.
namespace scoutrel {

class UtilMethodColors {
public:
    // The button's title in `colour` with the given horizontal alignment; its font stays.
    static void setAlignButton(QAbstractButton *button, const QColor &colour,
                               Qt::Alignment alignment);
    // The same, left-aligned.
    static void setButton(QAbstractButton *button, const QColor &colour);
    // Recolours the check box's title; everything else about it stays.
    static void setCheckBox(QCheckBox *checkBox, const QColor &colour);

    static QColor getTitleColor() { return QColor::fromRgb(0, 173, 239); }
    static QColor getGrayColor() { return QColor::fromRgb(245, 244, 244); }
};

} // namespace scoutrel
