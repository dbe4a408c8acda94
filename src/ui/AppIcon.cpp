#include "ui/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace scoutrel {

QImage AppIcon::image(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on the 256-unit grid of the SVG.
    p.scale(side / 256.0, side / 256.0);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 173, 239));
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);

    // Broadcast waves above the recorder.
    QPen wave(Qt::white, 14, Qt::SolidLine, Qt::RoundCap);
    p.setPen(wave);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        const qreal r = 30 + 28 * i;
        p.drawArc(QRectF(128 - r, 118 - r, 2 * r, 2 * r), 40 * 16, 100 * 16);
    }

    // The recorder: a dark box with a green light and two vent lines.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(28, 40, 51));
    p.drawRoundedRect(QRectF(44, 140, 168, 64), 12, 12);
    p.setBrush(QColor(76, 217, 100));
    p.drawEllipse(QPointF(76, 172), 10, 10);
    p.setPen(QPen(QColor(120, 144, 156), 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(112, 162), QPointF(188, 162));
    p.drawLine(QPointF(112, 182), QPointF(188, 182));
    return image;
}

QIcon AppIcon::icon()
{
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(image(side)));
    return icon;
}

} // namespace scoutrel
