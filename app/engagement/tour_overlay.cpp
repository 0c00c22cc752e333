/*
 * Draws a tour over the window one step at a time and runs its buttons, keys and pictures.
 * Everything hangs on current_: next and previous change it and call showStep, which sets the
 * labels, loads the picture, places the controls and asks for a repaint. Controls and picture area
 * are placed by the same rule, positionedRect. next on the last step and skip both go through end,
 * which sets ended_ so that later calls do nothing, and then run their action.
 */
#include "app/engagement/tour_overlay.h"

#include "app/core/base/guarded_spawn.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/network_image_cache.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace kestro::engagement {

namespace {

constexpr int kTourBadgeSize = 27;
constexpr int kTourBadgePadding = 5;
constexpr int kTourCloseIconSize = 17;
constexpr int kTourTapPadding = 10;
constexpr int kTourControllerPadding = 10;
constexpr int kTourButtonWidth = 180;
constexpr int kTourButtonHeight = 50;
constexpr int kTourButtonLabelSize = 16;
constexpr int kTourButtonPadding = 10;
constexpr uint kTourCloseIcon = ui_kit::icons::kClose;

int tourPixels(const std::optional<double>& value) { return value ? int(*value) : 0; }

bool isGoBackKey(int key) { return key == Qt::Key_Back || key == Qt::Key_Escape; }

QPushButton* tourStepButton(const QString& name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    applyButtonStyle(button, ui_kit::themedButtonStyle(ui_kit::currentTheme(), kTourButtonWidth,
                                                       kTourButtonHeight,
                                                       ui_kit::ButtonShape::RoundedRectangle));
    button->setFont(ui_kit::appFont(kTourButtonLabelSize));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

TourImageFit tourImageFitOf(const QString& name) {
    static const QHash<QString, TourImageFit> fits = {
        {QStringLiteral("fill"), TourImageFit::Fill},
        {QStringLiteral("contain"), TourImageFit::Contain},
        {QStringLiteral("cover"), TourImageFit::Cover},
        {QStringLiteral("fitWidth"), TourImageFit::FitWidth},
        {QStringLiteral("fitHeight"), TourImageFit::FitHeight},
        {QStringLiteral("none"), TourImageFit::None},
        {QStringLiteral("scaleDown"), TourImageFit::ScaleDown},
    };
    return fits.value(name, TourImageFit::Cover);
}

// An empty image or area gives an empty rectangle, which also keeps the divisions below from
// dividing by zero. The result is centred and may reach beyond the area: a 200x100 image in a
// 100x100 area becomes 100x50 with Contain, 25 below the top, while Cover keeps 200x100 and starts
// 50 left of the area.
QRectF fittedImageRect(const QSizeF& image, const QRectF& area, TourImageFit fit) {
    if (image.isEmpty() || area.isEmpty()) return {};
    QSizeF size = image;
    switch (fit) {
        case TourImageFit::Fill:
            size = area.size();
            break;
        case TourImageFit::Contain:
            size.scale(area.size(), Qt::KeepAspectRatio);
            break;
        case TourImageFit::Cover:
            size.scale(area.size(), Qt::KeepAspectRatioByExpanding);
            break;
        case TourImageFit::FitWidth:
            size = {area.width(), image.height() * area.width() / image.width()};
            break;
        case TourImageFit::FitHeight:
            size = {image.width() * area.height() / image.height(), area.height()};
            break;
        case TourImageFit::None:
            break;
        case TourImageFit::ScaleDown:
            if (image.width() > area.width() || image.height() > area.height())
                size.scale(area.size(), Qt::KeepAspectRatio);
            break;
    }
    QRectF placed(QPointF(), size);
    placed.moveCenter(area.center());
    return placed;
}

// Each axis is worked out alone. Two set sides stretch the part between them and ignore its own
// extent; one side keeps that extent. In bounds 400 wide from 0, a part 47 wide lands at x 333
// with right 20, and becomes 370 wide from x 10 with left 10 and right 20.
QRect positionedRect(const TourStepPosition& position, const QRect& bounds, const QSize& natural) {
    int x = bounds.left();
    int width = natural.width();
    if (position.left && position.right) {
        x += tourPixels(position.left);
        width = bounds.width() - tourPixels(position.left) - tourPixels(position.right);
    } else if (position.left) {
        x += tourPixels(position.left);
    } else if (position.right) {
        // QRect::right() is the last column inside, left + width - 1, so 1 is added to reach the
        // edge itself.
        x = bounds.right() + 1 - tourPixels(position.right) - width;
    }
    int y = bounds.top();
    int height = natural.height();
    if (position.top && position.bottom) {
        y += tourPixels(position.top);
        height = bounds.height() - tourPixels(position.top) - tourPixels(position.bottom);
    } else if (position.top) {
        y += tourPixels(position.top);
    } else if (position.bottom) {
        y = bounds.bottom() + 1 - tourPixels(position.bottom) - height;
    }
    // Margins that add up to more than the bounds would give a negative extent; it becomes 0.
    return {x, y, std::max(0, width), std::max(0, height)};
}

TourOverlay::TourOverlay(std::vector<TourStep> steps, QColor shadow, double opacity,
                         QWidget* overlay)
    : QWidget(overlay), steps_(std::move(steps)), shadow_(shadow), opacity_(opacity) {
    setObjectName(QStringLiteral("tourOverlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    if (overlay) {
        setGeometry(overlay->rect());
        // The layer sets its own geometry, so it has to watch the parent's resize events to keep
        // covering it.
        overlay->installEventFilter(this);
    }
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("tourClose"));
    close_->setAccessibleName(QStringLiteral("close"));
    close_->setCursor(Qt::PointingHandCursor);
    close_->setAutoRaise(true);
    // The larger of 27 and 17 + 2 * 5, here both 27. The tap padding adds 10 on each side, so the
    // button is 47 wide, while the style sheet's margin keeps the white badge at 27 with a radius
    // of 13.
    const int badge = std::max(kTourBadgeSize, kTourCloseIconSize + 2 * kTourBadgePadding);
    close_->setFixedSize(badge + 2 * kTourTapPadding, badge + 2 * kTourTapPadding);
    close_->setText(ui_kit::MaterialIcons::glyph(kTourCloseIcon).value_or(QStringLiteral("x")));
    close_->setFont(ui_kit::MaterialIcons::font(kTourCloseIconSize));
    const QString highlight =
        ui_kit::currentTheme().isDark() ? QStringLiteral("white") : QStringLiteral("black");
    close_->setStyleSheet(QStringLiteral("QToolButton { color: black; background: white; "
                                         "border-radius: %1px; margin: %2px; }"
                                         "QToolButton:hover, QToolButton:focus, "
                                         "QToolButton:pressed { border: 2px solid %3; }")
                              .arg(badge / 2)
                              .arg(kTourTapPadding)
                              .arg(highlight));
    connect(close_, &QToolButton::clicked, this, &TourOverlay::skip);

    controller_ = new QWidget(this);
    controller_->setObjectName(QStringLiteral("tourController"));
    auto* row = new QHBoxLayout(controller_);
    row->setContentsMargins(kTourControllerPadding, kTourControllerPadding, kTourControllerPadding,
                            kTourControllerPadding);
    row->setSpacing(2 * kTourButtonPadding);
    previous_ = tourStepButton(QStringLiteral("tourPrevious"), controller_);
    next_ = tourStepButton(QStringLiteral("tourNext"), controller_);
    row->addWidget(previous_, 1);
    row->addWidget(next_, 1);
    connect(previous_, &QPushButton::clicked, this, &TourOverlay::previous);
    connect(next_, &QPushButton::clicked, this, &TourOverlay::next);
    for (QWidget* control : {static_cast<QWidget*>(close_), static_cast<QWidget*>(previous_),
                             static_cast<QWidget*>(next_)}) {
        // The focused control gets key events before the layer does, so the layer filters them
        // there.
        control->installEventFilter(this);
    }
    showStep();
    show();
    raise();
    next_->setFocus();
}

QColor TourOverlay::shadowColor() const {
    // Without steps the colour given at construction is used. The colour's own alpha stays as a
    // factor: alpha 0.8 at opacity 0.5 gives 0.4.
    QColor color = current_ < stepCount() ? steps_[current_].shadow : shadow_;
    color.setAlphaF(color.alphaF() * std::clamp(opacity_, 0.0, 1.0));
    return color;
}

void TourOverlay::next() {
    if (ended_) return;
    if (current_ + 1 >= stepCount()) {
        // Ended before the action runs, so the action finds the layer no longer showing and a
        // repeated call returns at the top. onFinish_ can still be read because end only schedules
        // the deletion.
        end();
        if (onFinish_) onFinish_();
        return;
    }
    ++current_;
    showStep();
}

void TourOverlay::previous() {
    if (ended_ || current_ == 0) return;
    --current_;
    showStep();
}

void TourOverlay::skip() {
    if (ended_) return;
    end();
    if (onSkip_) onSkip_();
}

// Deletion is deferred because end can run inside the clicked signal or a key event of one of the
// layer's own buttons, which must outlive that call.
void TourOverlay::end() {
    ended_ = true;
    hide();
    deleteLater();
}

void TourOverlay::showStep() {
    if (steps_.empty()) return;
    const TourStep& step = steps_[current_];
    previous_->setVisible(current_ > 0);
    previous_->setText(step.previousLabel);
    next_->setText(step.nextLabel);
    loadImage();
    placeParts();
    update();
}

void TourOverlay::loadImage() {
    const QString address = steps_[current_].media;
    imageAddress_ = address;
    // Cleared first, so the step before does not leave its picture under the new step while the
    // new one is fetched.
    image_ = QImage();
    if (address.isEmpty()) return;
    auto& cache = ui_kit::NetworkImageCache::current();
    if (auto held = cache.image(address)) {
        image_ = *held;
        return;
    }
    QPointer<TourOverlay> self(this);
    // The coroutine takes its values as parameters, which are copied into its frame; captures
    // would live in the temporary lambda, which is gone after this statement.
    core::spawnGuarded([](QPointer<TourOverlay> overlay, QString url) -> QCoro::Task<> {
        auto fetching = ui_kit::NetworkImageCache::current().fetch(url);
        auto fetched = co_await fetching;
        // The fetch may end after the layer is gone or has moved to another step. The QPointer
        // tells the first, the address the second, so a late picture does not replace that of the
        // current step.
        if (!overlay || overlay->imageAddress_ != url || !fetched) co_return;
        overlay->image_ = *fetched;
        overlay->update();
    }(self, address));
}

void TourOverlay::placeParts() {
    if (steps_.empty()) return;
    const TourStep& step = steps_[current_];
    close_->setGeometry(positionedRect(step.skip, rect(), close_->size()));
    const QSize controllerSize(width(), controller_->sizeHint().height());
    QRect area = positionedRect(step.controller, rect(), controllerSize);
    if (!step.controller.left && !step.controller.right) area.setWidth(width());
    controller_->setGeometry(area);
    close_->raise();
    controller_->raise();
}

void TourOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), shadowColor());
    if (steps_.empty() || image_.isNull()) return;
    const TourStep& step = steps_[current_];
    const QRect area = positionedRect(step.content, rect(), size());
    // Cover, FitWidth, FitHeight and None can give a picture larger than its area; the clip cuts
    // off what sticks out.
    painter.setClipRect(area);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(fittedImageRect(image_.size(), area, step.fit), image_);
}

void TourOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeParts();
}

void TourOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();  // a tap on the shadow does nothing
}

// True consumes the key, false lets the button handle it as usual. Up and Down lead from either
// button to the close control and from there to next; Left and Right move between the two buttons.
// On the first step previous is hidden, so moveTo refuses it and the focus stays.
bool TourOverlay::handleStepKey(QObject* watched, int key) {
    const auto moveTo = [](QWidget* target) {
        if (!target || !target->isVisible()) return false;
        target->setFocus();
        return true;
    };
    const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
    if (watched == close_) return vertical && moveTo(next_);
    if (watched == next_) {
        if (key == Qt::Key_Left) {
            moveTo(previous_);
            return false;  // passed on also after moving
        }
        return vertical && moveTo(close_);
    }
    if (watched == previous_) {
        if (key == Qt::Key_Right) return moveTo(next_);
        return vertical && moveTo(close_);
    }
    return false;
}

bool TourOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // The parent already has its new size when this event arrives. The new geometry leads to
        // resizeEvent, which places the controls again.
        setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress &&
        (watched == close_ || watched == next_ || watched == previous_)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A held key acts once; its repeats go on to the button.
        if (key->isAutoRepeat()) return false;
        if (isGoBackKey(key->key())) {
            skip();
            return true;
        }
        return handleStepKey(watched, key->key());
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestro::engagement
