/*
 * Paints a button whose width follows the page's animation and which swaps its label for a spinner
 * when narrow. Each animation step sets the width, from which the centred button area, the choice
 * between label and spinner and the clickable region are worked out. The widget itself keeps its
 * full size and only the painted part shrinks. The spinner is a child widget with its own
 * position, colour and visibility, so changes of width, hover, focus or size go through one
 * refresh that updates it and repaints.
 */
#include "app/membership/widgets/progress_button.h"

#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/circular_spinner.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace kestro::membership {

namespace {

constexpr int kInkRadius = 70;
constexpr double kHoverHighlightOpacity = 0.10;
constexpr double kDarkBorderWidth = 1.0;
constexpr double kHoveredBorderWidth = 1.7;
constexpr int kLightCornerRadius = 8;
constexpr int kLabelLines = 2;
constexpr int kLabelPadding = 12;
constexpr int kSpinnerSize = 30;
constexpr double kSpinnerStroke = 4;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;

// No controller counts as 0, which means full width. An animation without a current value yet
// gives its start value.
double controllerValue(const QVariantAnimation* controller) {
    if (!controller) return 0;
    const QVariant value = controller->currentValue();
    return value.isValid() ? value.toDouble() : controller->startValue().toDouble();
}

bool isProgressButtonEnterKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}

QPainterPath shapePath(const QRectF& rect, ui_kit::ButtonShape shape, double cornerRadius) {
    // A stadium's ends are half circles, so its radius is half the shorter side: a 399 by 49 body
    // gets 24.5. The other shape's radius is capped at half of each side so the corners cannot
    // overlap.
    const double radius = shape == ui_kit::ButtonShape::Stadium
                              ? std::min(rect.width(), rect.height()) / 2
                              : std::min({cornerRadius, rect.width() / 2, rect.height() / 2});
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace

void ProgressButton::setLabel(const QString& label) {
    if (label == options_.label) return;
    options_.label = label;
    // Painting reads options_.label; the button text and accessible name are kept equal to it for
    // code and assistive tools that ask the widget.
    setText(label);
    setAccessibleName(label);
    update();
}

// controller_ is read from options_, not from the moved-from parameter, which works because
// options_ is declared first. As a QPointer it turns null if the page destroys its animation.
ProgressButton::ProgressButton(ProgressButtonOptions options, QWidget* parent)
    : QAbstractButton(parent),
      options_(std::move(options)),
      controller_(options_.controller),
      spinner_(new ui_kit::CircularSpinner(kSpinnerSize, kSpinnerStroke, QColor::fromRgba(kWhite),
                                           this)) {
    setObjectName(QStringLiteral("progressButton"));
    setText(options_.label);
    setAccessibleName(options_.label);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    spinner_->setObjectName(QStringLiteral("progressButtonSpinner"));
    // Mouse, Space and the Enter handling below all end in clicked, so the action is started from
    // this one place.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (options_.onPressed) options_.onPressed();
    });
    if (controller_) {
        connect(controller_, &QVariantAnimation::valueChanged, this,
                &ProgressButton::followController);
    }
    // Takes up the animation's present value, as it may already be under way and would not signal
    // until its next step.
    followController();
}

double ProgressButton::widthAt(double value) {
    // Halfway through the narrowing, at 0.075, t is 0.5 and the width 400 - 350 * 0.5 = 225.
    // Values past 0.15 clamp to 1 and stay at 50. The width reaches 75, where the spinner takes
    // over, at about 0.139.
    const double t = std::clamp(value / kNarrowingEnd, 0.0, 1.0);
    return kWideWidth + (kNarrowWidth - kWideWidth) * t;
}

QRect ProgressButton::buttonRect() const {
    // A widget narrower than the wanted width limits it. In a widget 600 wide, a width of 225
    // starts at x 187.
    const int w = std::min(static_cast<int>(std::lround(width_)), width());
    return QRect((width() - w) / 2, 0, w, height());
}

QSize ProgressButton::sizeHint() const { return QSize(static_cast<int>(kWideWidth), kHeight); }

ProgressButtonDecoration ProgressButton::currentDecoration() const {
    // A given decoration is used unchanged, so hover and focus do not alter its fill or border.
    if (options_.decoration) return *options_.decoration;
    const ui_kit::AppTheme& theme = ui_kit::currentTheme();
    ProgressButtonDecoration look;
    look.shape =
        theme.isDark() ? ui_kit::ButtonShape::Stadium : ui_kit::ButtonShape::RoundedRectangle;
    look.cornerRadius = kLightCornerRadius;
    look.border = theme.accentColor();
    // Keyboard focus looks like the pointer over it.
    if (hovered_ || hasFocus()) {
        look.fill = QColor::fromRgba(kWhite);
        look.borderWidth = kHoveredBorderWidth;
    } else {
        look.fill = theme.accentColor();
        // A width of 0 makes paintEvent skip the border in the light theme.
        look.borderWidth = theme.isDark() ? kDarkBorderWidth : 0;
    }
    return look;
}

QColor ProgressButton::contentColor() const {
    const ui_kit::AppTheme& theme = ui_kit::currentTheme();
    const bool hovered = hovered_ || hasFocus();
    // The spinner is judged first, so labelColor never applies to it. Hover and focus also
    // override labelColor, since the button's own fill turns white then.
    if (!showsLabel()) return hovered ? theme.accentColor() : QColor::fromRgba(kWhite);
    if (hovered) return QColor::fromRgba(kBlack);
    if (options_.labelColor) return *options_.labelColor;
    return QColor::fromRgba(theme.isDark() ? kWhite : kBlack);
}

void ProgressButton::followController() {
    width_ = widthAt(controllerValue(controller_));
    refreshContent();
}

// Has to run after each change to width_, hovered_, focus or size. A repaint alone would leave the
// spinner with its old place and colour.
void ProgressButton::refreshContent() {
    const QRect area = buttonRect();
    spinner_->move(area.x() + (area.width() - spinner_->width()) / 2,
                   area.y() + (area.height() - spinner_->height()) / 2);
    spinner_->setColor(contentColor());
    spinner_->setVisible(!showsLabel());
    update();
}

void ProgressButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = buttonRect();
    const ProgressButtonDecoration look = currentDecoration();
    // A pen is centred on its path, so the body shrinks by half the border, 0.85 for a border of
    // 1.7; otherwise the outer half would fall outside the button area.
    const double inset = look.borderWidth / 2;
    const QRectF body = QRectF(area).adjusted(inset, inset, -inset, -inset);
    const QPainterPath path = shapePath(body, look.shape, look.cornerRadius);
    painter.fillPath(path, look.fill);
    if (look.borderWidth > 0) {
        painter.strokePath(path, QPen(look.border, look.borderWidth));
    }
    // Only the pointer adds this tint; keyboard focus changes just the colours. At 400 by 50 its
    // radius is 25, half the height.
    if (hovered_) {
        QColor highlight = ui_kit::currentTheme().accentColor();
        highlight.setAlphaF(kHoverHighlightOpacity);
        const double radius =
            std::min<double>({kInkRadius, area.width() / 2.0, area.height() / 2.0});
        QPainterPath ink;
        ink.addRoundedRect(QRectF(area), radius, radius);
        painter.fillPath(ink, highlight);
    }
    if (showsLabel()) paintLabel(painter, area);
}

void ProgressButton::paintLabel(QPainter& painter, const QRect& area) const {
    QFont font = ui_kit::appFont(options_.labelSize, QFont::Bold);
    QTextLayout layout(options_.label, font, this);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // The padding comes off both sides, leaving 376 of 400; the lower bound of 0 prevents a
    // negative line width.
    const double lineWidth = std::max(0, area.width() - 2 * kLabelPadding);
    double height = 0;
    layout.beginLayout();
    // Text beyond the second line is never laid out and so not drawn. An invalid line means the
    // text has run out.
    for (int i = 0; i < kLabelLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    painter.save();
    painter.setPen(contentColor());
    painter.setClipRect(area);
    // The summed line heights centre the block: two lines of 24 in a height of 50 start 1 below
    // the top.
    const QPointF origin(area.left() + kLabelPadding, area.top() + (area.height() - height) / 2);
    for (int i = 0; i < layout.lineCount(); ++i) layout.lineAt(i).draw(&painter, origin);
    painter.restore();
}

void ProgressButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovered_ = true;
    refreshContent();
}

void ProgressButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovered_ = false;
    refreshContent();
}

void ProgressButton::keyPressEvent(QKeyEvent* event) {
    // Auto-repeat is left out so that holding the key starts the action once.
    if (isProgressButtonEnterKey(event->key()) && !event->isAutoRepeat()) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// Focus feeds contentColor, and the spinner keeps a copy of that colour which must be renewed.
void ProgressButton::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    refreshContent();
}

void ProgressButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    refreshContent();
}

void ProgressButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    refreshContent();
}

// Clicks beside the narrowed button are ignored: in a widget 400 wide at width 50, only x 175 to
// 224 counts.
bool ProgressButton::hitButton(const QPoint& pos) const { return buttonRect().contains(pos); }

}  // namespace kestro::membership
