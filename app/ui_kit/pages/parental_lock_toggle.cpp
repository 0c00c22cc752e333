/*
 * Shows the parental lock as an icon, a caption and a switch, and turns taps into requests to lock
 * or unlock. The look flows one way: render() reads the shared ParentalLockState and updates the
 * three children, at construction, on show and whenever the state or the texts report a change.
 * Taps go the other way through runToggleAction(), which starts a prompt and does not touch the
 * look itself.
 */
#include "app/ui_kit/pages/parental_lock_toggle.h"

#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/engagement/parental_lock_state.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/pages/parental_lock_prompt.h"
#include "app/ui_kit/plain_text.h"
#include "app/ui_kit/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace kestro::ui_kit {

namespace {

constexpr QRgb kLockToggleOnColor = 0xFF0FD87D;
constexpr QRgb kLockToggleOffColor = 0xFF9E9E9E;
constexpr uint kLockToggleGlyph = icons::kLock;
constexpr int kLockToggleIconSize = 20;
constexpr int kLockToggleCaptionSize = 12;
constexpr int kLockToggleCaptionPadding = 4;
constexpr int kLockToggleTrailingSpace = 8;
constexpr int kLockToggleCaptionMinWidth = 400;
constexpr int kLockToggleCaptionLines = 2;

// Reduces the prompt's bool answer to a plain task. The answer is dropped because the look follows
// the state's changed signal, not the result of the prompt.
QCoro::Task<> offerParentalLockFrom(QWidget* context) {
    auto offering = showParentalLockPrompt(context, false);
    const bool locked = co_await offering;
    Q_UNUSED(locked);
}

}  // namespace

ParentalLockToggle::ParentalLockToggle(QWidget* parent)
    : QWidget(parent), state_(engagement::ParentalLockState::current()) {
    setObjectName(QStringLiteral("parentalLockToggle"));
    setCursor(Qt::PointingHandCursor);
    // Maximum makes the size hint the widest the row may get, so a layout gives spare width to its
    // neighbours.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, kLockToggleTrailingSpace, 0);
    row->setSpacing(0);
    icon_ = ui_kit::plainLabel(this);
    icon_->setObjectName(QStringLiteral("parentalLockIcon"));
    icon_->setFont(MaterialIcons::font(kLockToggleIconSize));
    icon_->setText(MaterialIcons::glyph(kLockToggleGlyph).value_or(QString()));
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    caption_ = ui_kit::plainLabel(this);
    caption_->setObjectName(QStringLiteral("parentalLockCaption"));
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setContentsMargins(kLockToggleCaptionPadding, 0, kLockToggleCaptionPadding, 0);
    row->addWidget(caption_, 0, Qt::AlignVCenter);
    switch_ = new ToggleSwitch(this);
    switch_->setObjectName(QStringLiteral("parentalLockSwitch"));
    switch_->setActiveColor(QColor::fromRgba(kLockToggleOnColor));
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    connect(switch_, &ToggleSwitch::clicked, this, &ParentalLockToggle::runToggleAction);
    if (state_)
        connect(state_, &engagement::ParentalLockState::changed, this, &ParentalLockToggle::render);
    connect(&core::Translator::instance(), &core::Translator::changed, this,
            &ParentalLockToggle::render);
    // Must come after the children are built, since render() writes to all three without null
    // checks.
    render();
}

// "Turn on lock" has three words, so it becomes "Turn" above "on…". Two spaces in a row yield an
// empty piece that counts as a line, and an empty caption stays empty.
QString ParentalLockToggle::captionLines(const QString& caption) {
    QStringList lines = caption.split(QLatin1Char(' '));
    if (lines.size() > kLockToggleCaptionLines) {
        lines = lines.mid(0, kLockToggleCaptionLines);
        lines.last() += QChar(0x2026);
    }
    return lines.join(QLatin1Char('\n'));
}

void ParentalLockToggle::render() {
    // Without a state the row looks switched off, and runToggleAction() ignores taps.
    const bool locked = state_ && state_->enabled();
    const QColor color = QColor::fromRgba(locked ? kLockToggleOnColor : kLockToggleOffColor);
    const QString colorStyle = QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb));
    icon_->setStyleSheet(colorStyle);
    core::TranslateOptions captionText;
    captionText.fallback = QString();  // nothing to show without a text
    const QString caption =
        core::Translator::instance().translate(QStringLiteral("parental_lock_title"), captionText);
    // Measured on the top-level window and only when render() runs. showEvent() renders again
    // because the window may have another width by then than at construction.
    const bool wide = window()->width() >= kLockToggleCaptionMinWidth;
    caption_->setText(captionLines(caption));
    TextStyle{kLockToggleCaptionSize, QFont::Normal, color}.applyTo(caption_);
    caption_->setVisible(!caption.isEmpty() && wide);
    switch_->setOn(locked);
    // The text key stands in for a missing caption, so the switch is not left without an
    // accessible name.
    switch_->setAccessibleName(caption.isEmpty() ? QStringLiteral("parental_lock_title") : caption);
}

void ParentalLockToggle::runToggleAction() {
    if (!state_) return;
    if (state_->enabled()) {
        core::spawnGuarded(unlockParentalLock(this));
    } else {
        core::spawnGuarded(offerParentalLockFrom(this));
    }
}

void ParentalLockToggle::mouseReleaseEvent(QMouseEvent* event) {
    // A left press dragged off the row and released outside it does not count as a tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        runToggleAction();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ParentalLockToggle::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    render();
}

}  // namespace kestro::ui_kit
