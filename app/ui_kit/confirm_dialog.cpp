/*
 * Builds a confirmation card and turns its buttons into an awaited answer. The constructor stacks
 * title, the caller's widgets and buttons in a scroll view inside a marked frame. Both buttons
 * close through DialogOverlay, which is found by walking up the parents, so they work only while
 * the dialog sits in an overlay. showConfirmDialog() sets that up and reduces the overlay's result
 * to true or nothing.
 */
#include "app/ui_kit/confirm_dialog.h"

#include "app/core/config/translator.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/edge_hint_scroll_view.h"
#include "app/ui_kit/plain_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestro::ui_kit {

namespace {

constexpr int kSpacing = 20;
constexpr int kButtonGap = 15;

QPushButton* textButton(const QString& label, const QString& name, const QColor& color,
                        QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setFont(appFont(kDialogButtonLabelSize, QFont::Bold));
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    // Removing the border also removes the usual focus frame, so the focus rule paints a faint
    // tint for keyboard users. HexArgb keeps the colour's alpha in the style sheet.
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                       " padding: 8px; }"
                       " QPushButton:focus { background: rgba(0,0,0,0.07); }")
            .arg(color.name(QColor::HexArgb)));
    return button;
}

}  // namespace

// The body reads options_ throughout, since the parameter has already been moved from.
ConfirmDialog::ConfirmDialog(ConfirmDialogOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    setObjectName(QStringLiteral("confirmDialog"));
    const AppTheme& theme = currentTheme();
    const auto& translator = core::Translator::instance();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kDialogInsetX, kDialogInsetY, kDialogInsetX, kDialogInsetY);
    // This stretch and the one after the frame share the spare height, which centres the card
    // vertically.
    outer->addStretch();
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("confirmFrame"));
    // Without the mark the overlay would take the whole dialog for the card, and a tap on its
    // empty margins would no longer count as outside.
    DialogOverlay::markCard(frame);
    frame->setStyleSheet(
        QStringLiteral("#confirmFrame { background: #FFFFFF; border-radius: 8px; }"));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = ui_kit::plainLabel(options_.title, content);
    title->setObjectName(QStringLiteral("confirmTitle"));
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignHCenter);
    TextStyle{kDialogTitleSize, QFont::Bold, theme.accentColor()}.applyTo(title);
    column->addWidget(title);
    // With content there is a gap of 20 above and below it; without, only the single gap between
    // title and buttons remains.
    if (!options_.content.empty()) column->addSpacing(kSpacing);
    // Adding a widget to the layout reparents it, so the dialog owns the caller's widgets from
    // here on.
    for (QWidget* widget : options_.content) column->addWidget(widget);
    column->addSpacing(kSpacing);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kButtonGap);
    auto* confirm = textButton(options_.confirmLabel.value_or(translator.translate(
                                   QStringLiteral("confirm"), QStringLiteral("Confirm"))),
                               QStringLiteral("confirm_delete_button"),
                               options_.confirmColor.value_or(theme.accentColor()), content);
    connect(confirm, &QPushButton::clicked, this, &ConfirmDialog::onConfirm);
    buttons->addWidget(confirm);
    // Keeps confirm at the leading edge, and pushes cancel to the far side when there is one.
    buttons->addStretch();
    if (options_.showCancel) {
        auto* cancel =
            textButton(options_.cancelLabel.value_or(translator.translate(
                           QStringLiteral("cancel"), QStringLiteral("Cancel"))),
                       QStringLiteral("cancelButton"), QColor::fromRgba(0xFF000000), content);
        connect(cancel, &QPushButton::clicked, this,
                [this] { DialogOverlay::closeFrom(this, std::nullopt); });
        buttons->addWidget(cancel);
    }
    column->addLayout(buttons);

    frameLayout->addWidget(new EdgeHintScrollView(kSpacing, content, frame));
    outer->addWidget(frame);
    outer->addStretch();
}

void ConfirmDialog::onConfirm() {
    // An absent check counts as consent. A present one runs again on every click, so a refusal
    // leaves the user free to correct the input and retry.
    if (options_.confirmCheck && !options_.confirmCheck()) return;
    DialogOverlay::closeFrom(this, QVariant(true));
}

// The answer is true or empty, never false: cancel, a tap on the barrier, Escape and a navigator
// that goes away all give an empty result.
QCoro::Task<std::optional<bool>> showConfirmDialog(core::Navigator& navigator,
                                                   ConfirmDialogOptions options,
                                                   DialogPresentation presentation) {
    // Created without a parent because the overlay adopts it.
    auto* dialog = new ConfirmDialog(std::move(options));
    const auto result = co_await DialogOverlay::present(navigator, dialog, presentation);
    if (result && result->toBool()) co_return true;
    co_return std::nullopt;
}

}  // namespace kestro::ui_kit
