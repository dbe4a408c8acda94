/*
 * Paints twelve dots on a circle and lets a timer move the opaque head one dot at a time. Showing
 * the widget starts the timer and hiding it stops it; m_step is kept in between, so the ring
 * resumes where it stood.
 */
#include "ui/BusySpinner.h"

#include <QPainter>
#include <QtMath>

namespace scoutrel {

BusySpinner::BusySpinner(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer.setInterval(kStepMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The step wraps from 11 to 0; at 80 ms a step, one turn takes 960 ms.
        m_step = (m_step + 1) % kDots;
        update();
    });
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal side = qMin(width(), height());
    const qreal dot = side / 14.0; // radius: twelve dots with gaps between them
    const qreal radius = side / 2.0 - dot;
    painter.translate(width() / 2.0, height() / 2.0);
    const QColor base = palette().color(QPalette::WindowText);
    // With the head at step 2, dot 2 has behind 0 and alpha 1.0, dot 1 has behind 1, and dot 3 has
    // behind 11 and alpha 0.2. Adding kDots keeps the remainder from going negative.
    for (int i = 0; i < kDots; ++i) {
        // The head is opaque; the dots behind it fade, giving the sense of motion.
        const int behind = (m_step - i + kDots) % kDots;
        QColor colour = base;
        colour.setAlphaF(1.0 - 0.8 * behind / (kDots - 1));
        painter.setBrush(colour);
        // The quarter turn taken off puts dot 0 at the top; y grows downwards, so the head moves
        // clockwise.
        const qreal angle = 2.0 * M_PI * i / kDots - M_PI / 2.0;
        painter.drawEllipse(QPointF(radius * qCos(angle), radius * qSin(angle)), dot, dot);
    }
}

void BusySpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void BusySpinner::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace scoutrel
