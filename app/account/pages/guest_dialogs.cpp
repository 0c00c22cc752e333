/*
 * Builds the guest trial's dialogs as widgets around the kit's `AppDialog`. Each constructor fills
 * an `AppDialogOptions`, directly or through `guestAccountChoice`, and gives it to
 * `holdGuestDialog`, which lays the kit's dialog over the whole widget. The buttons made here
 * carry no logic: a click closes the surrounding overlay with a `QVariant`, and whoever presented
 * the dialog acts on that value. The strings "guest", "login" and "code" are therefore a contract
 * with the presenting code and must change together with it.
 */
#include "app/account/pages/guest_dialogs.h"

#include "app/account/constants.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/dialog_overlay.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"
#include "app/ui_kit/theme_images.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestro::account {

namespace {

constexpr int kGuestChoiceLabelSize = 20;
constexpr int kGuestTextSize = 14;
constexpr uint kGuestSuccessIcon = ui_kit::icons::kCheckCircle;
constexpr int kGuestSuccessIconSize = 60;

// Looks the key up at the moment of the call, so a dialog keeps the wording it was built with. The
// key is read as Latin-1.
QString guestText(const char* key) {
    return core::Translator::instance().translate(QString::fromLatin1(key));
}

// A button that closes the dialog holding it with `result`.
QPushButton* guestClosingButton(const QString& label, const char* name, QVariant result,
                                const ui_kit::ButtonStyle& style) {
    // The button starts without a parent, so the caller has to place it in a layout or in the
    // dialog options, which then take it over.
    auto* button = new QPushButton(label);
    button->setObjectName(QLatin1String(name));
    ui_kit::applyButtonStyle(button, style);
    button->setFont(ui_kit::appFont(kGuestChoiceLabelSize, QFont::Bold));
    // The button is also the context object of the connection, so the lambda cannot run after the
    // button is gone. `result` is captured by value because the caller's argument has long ended
    // when the click comes.
    QObject::connect(button, &QPushButton::clicked, button,
                     [button, result] { ui_kit::DialogOverlay::closeFrom(button, result); });
    return button;
}

// The panel is a white dialog in both looks: its texts are dark.
constexpr QRgb kGuestTextColor = 0xFF000000;

QLabel* guestParagraph(const QString& text) {
    auto* label = ui_kit::plainLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    ui_kit::TextStyle{kGuestTextSize, QFont::Normal, QColor::fromRgba(kGuestTextColor)}.applyTo(
        label);
    return label;
}

// A line one pixel high whose colour comes from the style sheet. `HexArgb` keeps the alpha
// channel: 0xFF000000 becomes "background: #ff000000;", while the default name format would drop
// the first two digits.
QFrame* guestRuleLine(const QColor& color) {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(color.name(QColor::HexArgb)));
    return line;
}

// A horizontal rule with `label` centred on it.
QWidget* guestLabelledRule(const QString& label) {
    const QColor color = QColor::fromRgba(kGuestTextColor);
    auto* rule = new QWidget;
    rule->setObjectName(QStringLiteral("guestOrRule"));
    auto* row = new QHBoxLayout(rule);
    row->setContentsMargins(0, 8, 0, 8);
    // Both lines have stretch 1 and the label has none, so the label keeps its own width and the
    // lines share the rest equally. In a row 300 wide with a label of 40, each line gets about
    // 130, less the layout's spacing.
    row->addWidget(guestRuleLine(color), 1);
    auto* text = guestParagraph(label);
    text->setObjectName(QStringLiteral("guestOrLabel"));
    row->addWidget(text);
    row->addWidget(guestRuleLine(color), 1);
    return rule;
}

// The question and the sign-up link sit between two stretches, which keeps the pair centred at any
// width.
QWidget* guestRegisterRow() {
    const auto& theme = ui_kit::currentTheme();
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    auto* question = ui_kit::plainLabel(guestText("have_no_account"));
    ui_kit::TextStyle{kGuestTextSize, QFont::Bold, QColor::fromRgba(kGuestTextColor)}.applyTo(
        question);
    row->addWidget(question);
    auto* signUp = new QPushButton(guestText("login_register"));
    signUp->setObjectName(QStringLiteral("guestRegisterButton"));
    signUp->setFlat(true);
    signUp->setCursor(Qt::PointingHandCursor);
    signUp->setFont(ui_kit::appFont(kGuestTextSize, QFont::Bold));
    // The style sheet removes background and border so the button reads as a link. Its colour is
    // taken from the theme once, when the row is built.
    signUp->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent;"
                                         " border: none; padding: 4px; }")
                              .arg(ui_kit::cssColor(theme.accentColor())));
    QObject::connect(signUp, &QPushButton::clicked, signUp, [signUp] {
        // Closes with "code", not with the `true` that stands for registering in the status and
        // failed dialogs, so the code handling the result has to know both values.
        ui_kit::DialogOverlay::closeFrom(signUp, QVariant(QStringLiteral("code")));
    });
    row->addWidget(signUp);
    row->addStretch();
    return holder;
}

// Wraps the kit's dialog made from `options` in `owner`.
void holdGuestDialog(QWidget* owner, ui_kit::AppDialogOptions options) {
    // `owner` is the parent, so the kit's dialog is destroyed with it. The options are moved from,
    // so callers must finish all changes to them before this call. `owner` must not have a layout
    // yet, since Qt does not replace an existing one.
    auto* dialog = new ui_kit::AppDialog(std::move(options), owner);
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dialog);
}

// Register (true) or sign in ("login"), with the corner cross.
ui_kit::AppDialogOptions guestAccountChoice(QString title, QString message) {
    // Returns the options instead of a finished dialog so that a caller can still add to them, as
    // `GuestFailedDialog` does with its icon and title colour.
    ui_kit::AppDialogOptions options;
    options.title = std::move(title);
    options.message = std::move(message);
    options.buttonLabel = guestText("no_account_signup_button");
    options.fullWidthButton = true;
    options.showClose = true;
    // The kit's own button is the register choice, so signing in needs a second button, placed in
    // the footer and closing with "login".
    options.footer = guestClosingButton(guestText("login_existing_account"), "guestLoginButton",
                                        QStringLiteral("login"),
                                        ui_kit::warningButtonStyle(ui_kit::currentTheme()));
    return options;
}

}  // namespace

QString guestConfiguredText(const char* configKey) {
    const auto configured = core::RemoteConfig::current().value(configKey);
    // A missing value and an empty one are treated alike, so an empty configuration entry cannot
    // leave a dialog without its message.
    if (configured && !configured->isEmpty()) return *configured;
    return guestText(configKey);
}

GuestWelcomePanel::GuestWelcomePanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("guestWelcomePanel"));
    const auto& theme = ui_kit::currentTheme();
    ui_kit::AppDialogOptions options;
    // The kit's single button is hidden because this panel has three choices of its own, each in
    // `customContent` with its own closing value.
    options.hideButton = true;
    options.customContent = {
        guestClosingButton(guestText("guest_trial"), "guestTrialButton", QStringLiteral("guest"),
                           ui_kit::fullWidthButtonStyle(theme)),
        guestParagraph(guestText("guest_trial_desc")),
        guestLabelledRule(guestText("connect_or_label")),
        guestClosingButton(guestText("login_existing_account"), "guestLoginButton",
                           QStringLiteral("login"), ui_kit::fullWidthButtonStyle(theme)),
        guestParagraph(guestText("login_existing_account_desc")),
        guestRegisterRow(),
    };
    holdGuestDialog(this, std::move(options));
}

GuestStatusDialog::GuestStatusDialog(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("guestStatusDialog"));
    holdGuestDialog(
        this, guestAccountChoice(guestText("guest_status_title"), guestText("guest_status_msg")));
}

// `message` is shown as given, so it has to be ready for the user; `guestModeError` passes it
// through `guestErrorTextFor` first.
GuestFailedDialog::GuestFailedDialog(const QString& message, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("guestFailedDialog"));
    ui_kit::AppDialogOptions options =
        guestAccountChoice(guestText("guest_mode_failed_title"), message);
    options.icon = ui_kit::themedErrorImage();
    options.titleColor = QColor::fromRgba(kAccountErrorRed);
    holdGuestDialog(this, std::move(options));
}

GuestSuccessDialog::GuestSuccessDialog(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("guestSuccessDialog"));
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::MaterialIcons::label(kGuestSuccessIcon, kGuestSuccessIconSize,
                                                ui_kit::currentTheme().accentColor());
    options.title = guestText("guest_mode_success_title");
    // Only the message can be replaced by the configuration; the title is always the translation.
    options.message = guestConfiguredText("guest_mode_success_msg");
    holdGuestDialog(this, std::move(options));
}

GuestModeOffDialog::GuestModeOffDialog(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("guestModeOffDialog"));
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::themedErrorImage();
    options.title = guestText("guest_mode_off_title");
    options.titleColor = QColor::fromRgba(kAccountErrorRed);
    // The configuration can override this text. `guestErrorTextFor` uses the same key but takes
    // the translation directly, so the two places can show different wording.
    options.message = guestConfiguredText("guest_mode_off_msg");
    holdGuestDialog(this, std::move(options));
}

}  // namespace kestro::account
