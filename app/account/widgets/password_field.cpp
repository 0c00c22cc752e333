/*
 * Joins a password line edit with an eye button, while the page decides about visibility. A click
 * on the button just calls the page's callback; the text changes its look when the page answers
 * with setPasswordVisible. showVisibility derives the echo mode, the input hints and the icon from
 * visible_, so these three change together. The constructor calls it directly, because
 * setPasswordVisible does nothing for an unchanged value.
 */
#include "app/account/widgets/password_field.h"

#include "app/core/config/translator.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::account {

namespace {

constexpr uint kVisibleIcon = ui_kit::icons::kVisibility;
constexpr uint kHiddenIcon = ui_kit::icons::kVisibilityOff;
constexpr int kPasswordIconPixels = 22;
constexpr int kPasswordTextPixels = 16;
// The top byte is the opacity: 0x8A is about 54 percent black, and 0x42 for the disabled button
// about 26 percent.
constexpr QRgb kPasswordIconColor = 0x8A000000;
constexpr QRgb kPasswordIconDisabledColor = 0x42000000;
// The obscuring character, "•".
constexpr int kPasswordBullet = 0x2022;

}  // namespace

// visible_ reads the member options_, as the parameter has been moved from by then. This works
// because options_ is declared before visible_ in the class.
PasswordField::PasswordField(PasswordFieldOptions options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      edit_(new QLineEdit(this)),
      toggle_(new QToolButton(this)),
      visible_(options_.visible) {
    setObjectName(QStringLiteral("passwordFieldBox"));
    // The labels are translated once, here; a later change of language does not reach an existing
    // field.
    const core::Translator& translator = core::translatorOf(this);
    const QString hint = translator.translate(QStringLiteral("placeholder_pass"));
    edit_->setObjectName(QStringLiteral("password_field"));
    edit_->setAccessibleName(hint);

    const QString toggleName = translator.translate(QStringLiteral("password_visiblility_toggle"));
    toggle_->setObjectName(QStringLiteral("password_visibility_button"));
    toggle_->setToolTip(toggleName);
    toggle_->setAccessibleName(toggleName);
    toggle_->setFont(ui_kit::MaterialIcons::font(kPasswordIconPixels));
    toggle_->setCursor(Qt::PointingHandCursor);
    toggle_->setStyleSheet(
        QStringLiteral("QToolButton { background: transparent; border: none;"
                       " color: %1; } QToolButton:disabled { color: %2; }")
            .arg(ui_kit::cssColor(QColor::fromRgba(kPasswordIconColor)),
                 ui_kit::cssColor(QColor::fromRgba(kPasswordIconDisabledColor))));
    // The callback is looked up at the time of the click, so setToggleVisibility can replace it
    // without a new connection.
    connect(toggle_, &QToolButton::clicked, this, [this] {
        if (options_.onToggleVisibility) options_.onToggleVisibility();
    });

    const ui_kit::AppTheme& theme = ui_kit::currentTheme();
    QWidget* box =
        ui_kit::decoratedField(edit_, ui_kit::themedInputDecoration(theme, hint), toggle_);
    // After the decoration, which sets the field's own text colour.
    edit_->setFont(ui_kit::appFont(kPasswordTextPixels));
    // The style sheet property takes the character's code point as a decimal number, so the bullet
    // is written as 8226.
    edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none;"
                                        " color: %1; lineedit-password-character: %2; }")
                             .arg(ui_kit::cssColor(theme.accentColor()))
                             .arg(kPasswordBullet));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);

    // An empty text is submitted as well; checking it is left to the callback.
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
        if (options_.onSubmitted) options_.onSubmitted(edit_->text());
    });
    toggle_->setEnabled(static_cast<bool>(options_.onToggleVisibility));
    showVisibility();
}

QString PasswordField::text() const { return edit_->text(); }

void PasswordField::setText(const QString& text) { edit_->setText(text); }

void PasswordField::setPasswordVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    showVisibility();
}

// Changes just the action and whether the button is enabled; the password stays shown or obscured
// as it was.
void PasswordField::setToggleVisibility(std::function<void()> onToggle) {
    options_.onToggleVisibility = std::move(onToggle);
    toggle_->setEnabled(static_cast<bool>(options_.onToggleVisibility));
}

void PasswordField::showVisibility() {
    edit_->setEchoMode(visible_ ? QLineEdit::Normal : QLineEdit::Password);
    // Obscured text gets no predictions or corrections from an input method.
    Qt::InputMethodHints hints = Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;
    if (!visible_) hints |= Qt::ImhSensitiveData | Qt::ImhHiddenText;
    // Must follow setEchoMode, which adjusts the hints itself and would drop the two basic ones on
    // a switch to Normal. The set is built anew each time, so the hints for obscured text
    // disappear once it is shown.
    edit_->setInputMethodHints(hints);
    // The icon stands for the present state, not for what a click would do.
    const uint icon = visible_ ? kVisibleIcon : kHiddenIcon;
    // If the icon font has no such glyph, the button stays blank but still works.
    toggle_->setText(ui_kit::MaterialIcons::glyph(icon).value_or(QString()));
}

PasswordField* passwordField(PasswordFieldOptions options, QWidget* parent) {
    return new PasswordField(std::move(options), parent);
}

}  // namespace kestro::account
