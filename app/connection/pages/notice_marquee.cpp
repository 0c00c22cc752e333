/*
 * Scrolls one text across the widget by repainting on a frame timer: each tick turns the measured
 * time into an offset, and painting repeats the text leftwards from there. The clock and the timer
 * start together on show, and the timer stops on hide.
 */
#include "app/connection/pages/notice_marquee.h"

#include "app/ui_kit/pressable.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace kestro::connection {

namespace {

constexpr auto kNoticeMarqueeFrame = std::chrono::milliseconds(16);

}  // namespace

NoticeMarquee::NoticeMarquee(QString text, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), frames_(new QTimer(this)) {
    setObjectName(QStringLiteral("noticeMarquee"));
    setAccessibleName(text_);
    ui_kit::Pressable::attach(this, [this] { emit tapped(); });
    frames_->setInterval(kNoticeMarqueeFrame);
    connect(frames_, &QTimer::timeout, this, &NoticeMarquee::advance);
}

QSize NoticeMarquee::sizeHint() const {
    return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
}

void NoticeMarquee::advance() {
    // Distance follows the measured time, not the number of ticks, so a late timer does not slow
    // the text: 16 ms give 0.8 points.
    const double elapsed = static_cast<double>(clock_.restart()) / 1000.0;
    const double period = fontMetrics().horizontalAdvance(text_) + kGap;
    offset_ = std::fmod(offset_ + elapsed * kPointsPerSecond, period);
    update();
}

void NoticeMarquee::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int period = fontMetrics().horizontalAdvance(text_) + kGap;
    const int baseline = (height() + fontMetrics().ascent() - fontMetrics().descent()) / 2;
    // The newest repetition enters at the right edge; the earlier ones run on to its left.
    for (double x = width() - offset_; x > -period; x -= period) {
        painter.drawText(QPointF(x, baseline), text_);
    }
}

void NoticeMarquee::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Restarting the clock keeps the hidden time out of the next step.
    clock_.start();
    frames_->start();
}

void NoticeMarquee::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frames_->stop();
}

}  // namespace kestro::connection
