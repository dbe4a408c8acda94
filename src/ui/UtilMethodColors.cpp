#include "ui/UtilMethodColors.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPalette>

namespace scoutrel {

namespace {
QLatin1String alignmentName(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignRight)
        return QLatin1String("right");
    if (alignment & Qt::AlignHCenter)
        return QLatin1String("center");
    return QLatin1String("left");
}
} // namespace

void UtilMethodColors::setAlignButton(QAbstractButton *button, const QColor &colour,
                                      Qt::Alignment alignment)
{
    if (!button)
        return;
    // A push button's title alignment is reachable only through a style sheet; a sheet
    // without a selector applies to this button alone.
    button->setStyleSheet(QStringLiteral("color: %1; text-align: %2;")
                              .arg(colour.name(QColor::HexRgb), alignmentName(alignment)));
}

void UtilMethodColors::setButton(QAbstractButton *button, const QColor &colour)
{
    setAlignButton(button, colour, Qt::AlignLeft);
}

void UtilMethodColors::setCheckBox(QCheckBox *checkBox, const QColor &colour)
{
    if (!checkBox)
        return;
    QPalette palette = checkBox->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    checkBox->setPalette(palette);
}

} // namespace scoutrel
