#pragma once

#include <QTimer>
#include <QWidget>

// The busy image: a ring of dots whose bright head goes round. It animates only while it is
// visible, so a hidden panel costs no timer events.
namespace scoutrel {

class BusySpinner : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDots = 12;
    static constexpr int kStepMs = 80;

    explicit BusySpinner(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {48, 48}; }
    QSize minimumSizeHint() const override { return {24, 24}; }

    bool isAnimating() const { return m_timer.isActive(); }
    int step() const { return m_step; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};

} // namespace scoutrel
