/*
 * Builds a user-name input with a copy button, and lower-cases what is typed. The line edit holds
 * the only copy of the text: text(), the copy button and the submit callback read it from there.
 * User edits pass through lowerTyped, while onChanged hangs on textChanged and so also hears of
 * text set from code.
 */
#include "app/account/widgets/username_field.h"

#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/clipboard_copy.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::account {

namespace {

constexpr uint kUsernameCopyIcon = ui_kit::icons::kContentCopy;
constexpr int kUsernameIconPixels = 20;
constexpr int kUsernameTextPixels = 16;
// The value is in ARGB order: alpha 0x0F is 15 of 255, so the fill is black at about 6 percent.
constexpr QRgb kUsernameReadOnlyFill = 0x0F000000;

}  // namespace

UsernameField::UsernameField(UsernameFieldOptions options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      edit_(new QLineEdit(this)),
      copy_(new QToolButton(this)) {
    setObjectName(QStringLiteral("usernameFieldBox"));
    edit_->setObjectName(QStringLiteral("username_field"));
    edit_->setAccessibleName(options_.hint);
    edit_->setReadOnly(options_.readOnly);
    edit_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhPreferLowercase);

    const core::Translator& translator = core::translatorOf(this);
    copy_->setObjectName(QStringLiteral("username_copy_button"));
    copy_->setToolTip(translator.translate(QStringLiteral("copy")));
    copy_->setFont(ui_kit::MaterialIcons::font(kUsernameIconPixels));
    copy_->setText(ui_kit::MaterialIcons::glyph(kUsernameCopyIcon).value_or(QString()));
    copy_->setCursor(Qt::PointingHandCursor);
    copy_->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; }"));
    connect(copy_, &QToolButton::clicked, this, [this] {
        // The text is read at the click, so the clipboard gets what the field holds then.
        core::spawnGuarded(ui_kit::copyToClipboard(clipboard_, this, edit_->text()));
    });

    const ui_kit::AppTheme& theme = ui_kit::currentTheme();
    QWidget* box = ui_kit::decoratedField(
        edit_, ui_kit::themedInputDecoration(theme, options_.hint, std::nullopt, options_.readOnly),
        copy_);
    edit_->setFont(ui_kit::appFont(kUsernameTextPixels));
    if (options_.readOnly) {
        // Appended to the box's own style sheet, so its existing rules stay. fromRgba is needed
        // because fromRgb would drop the alpha and give solid black.
        box->setStyleSheet(
            box->styleSheet() +
            QStringLiteral(" #%1 { background: %2; }")
                .arg(box->objectName(), ui_kit::cssColor(QColor::fromRgba(kUsernameReadOnlyFill))));
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);

    connect(edit_, &QLineEdit::textEdited, this, &UsernameField::lowerTyped);
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (options_.onChanged) options_.onChanged(text);
    });
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
        if (options_.onSubmitted) options_.onSubmitted(edit_->text());
    });
}

QString UsernameField::text() const { return edit_->text(); }

// Text set here keeps its case, since textEdited, which drives lowerTyped, is not emitted for it.
void UsernameField::setText(const QString& text) { edit_->setText(text); }

void UsernameField::lowerTyped(const QString& text) {
    const QString lower = text.toLower();
    if (lower == text) return;
    // Cursor and selection are saved first because setText resets both. "AbC" with the cursor at 2
    // becomes "abc" with the cursor at 2.
    const int cursor = edit_->cursorPosition();
    const int selectionStart = edit_->selectionStart();
    const int selectionLength = edit_->selectionLength();
    edit_->setText(lower);
    // selectionStart is -1 when nothing is selected; then only the cursor is put back.
    if (selectionStart >= 0 && selectionLength > 0) {
        edit_->setSelection(selectionStart, selectionLength);
    } else {
        edit_->setCursorPosition(cursor);
    }
}

// The parent deletes the widget; without a parent that is up to the caller.
UsernameField* usernameField(UsernameFieldOptions options, QWidget* parent) {
    return new UsernameField(std::move(options), parent);
}

}  // namespace kestro::account
