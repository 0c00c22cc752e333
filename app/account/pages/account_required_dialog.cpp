/*
 * Shows the account question over a blurred, dimmed picture of the screen behind it. The
 * constructor fits an AppDialog with an extra login button into the full area of the widget;
 * showing the widget captures the backdrop, and painting draws the stored image. Answers leave
 * through DialogOverlay::closeFrom(), with "login" from the button and no result from a press
 * outside the frame.
 */
#include "app/account/pages/account_required_dialog.h"

#include "app/core/config/translator.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/backdrop_blur.h"
#include "app/ui_kit/dialog_overlay.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestro::account {

namespace {

constexpr int kPromptLoginLabelSize = 20;
// The backdrop is blurred at half size (with half the sigma) and drawn back at full size.
constexpr double kPromptBackdropScale = 0.5;
// ARGB black with alpha 0x8A, 138 of 255, so about 54 % opaque.
constexpr QRgb kPromptBackdropDim = 0x8A000000;

QPushButton* promptLoginButton(QWidget* dialog) {
    const auto& translator = core::Translator::instance();
    auto* button = new QPushButton(translator.translateFirstOf(
        {QStringLiteral("account_required_login"), QStringLiteral("login_existing_account")}));
    button->setObjectName(QStringLiteral("accountRequiredLoginButton"));
    ui_kit::applyButtonStyle(button, ui_kit::warningButtonStyle(ui_kit::currentTheme()));
    button->setFont(ui_kit::appFont(kPromptLoginLabelSize, QFont::Bold));
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog] {
        ui_kit::DialogOverlay::closeFrom(dialog, QVariant(QStringLiteral("login")));
    });
    return button;
}

}  // namespace

AccountRequiredDialog::AccountRequiredDialog(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("accountRequiredDialog"));
    const auto& translator = core::Translator::instance();
    ui_kit::AppDialogOptions options;
    options.title = translator.translate(QStringLiteral("account_required_title"));
    options.message = translator.translate(QStringLiteral("account_required_msg"));
    options.buttonLabel = translator.translateFirstOf(
        {QStringLiteral("account_required_register"), QStringLiteral("no_account_signup_button")});
    options.fullWidthButton = true;
    options.showClose = true;
    options.footer = promptLoginButton(this);
    auto* dialog = new ui_kit::AppDialog(std::move(options), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dialog);
    // Looked up by object name, so it is null if the dialog has no child called "dialogFrame";
    // mousePressEvent() then treats a press anywhere as outside.
    frame_ = dialog->findChild<QWidget*>(QStringLiteral("dialogFrame"));
}

void AccountRequiredDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    captureBackdrop();
}

// Taken on each show, not on resize: after a size change the old image is stretched to the new
// rectangle. Without an overlay, or with an empty one, the backdrop stays as it was.
void AccountRequiredDialog::captureBackdrop() {
    const QWidget* overlay = ui_kit::DialogOverlay::of(this);
    if (!overlay || overlay->size().isEmpty()) return;
    const QImage behind = ui_kit::renderBehind(overlay);
    const QImage small = behind.scaled(behind.size() * kPromptBackdropScale, Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation);
    // Halving the sigma along with the image keeps the look of the full-size blur: 5 becomes 2.5
    // pixels at half scale, which is 5 again once drawn back.
    backdrop_ = ui_kit::gaussianBlurred(small, kBlurSigma * kPromptBackdropScale);
    update();
}

void AccountRequiredDialog::paintEvent(QPaintEvent*) {
    // Without a captured image the dimming is left out too.
    if (backdrop_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), backdrop_);
    painter.fillRect(rect(), QColor::fromRgba(kPromptBackdropDim));
}

void AccountRequiredDialog::mousePressEvent(QMouseEvent* event) {
    // The press arrives in this widget's coordinates, while the frame's rect() starts at its own
    // origin, hence the mapping.
    const QPoint at = frame_ ? frame_->mapFrom(this, event->position().toPoint()) : QPoint();
    if (!frame_ || !frame_->rect().contains(at)) {
        ui_kit::DialogOverlay::closeFrom(this, std::nullopt);
    }
    // Accepted inside and outside the frame, so the press does not travel on to the parent widget.
    event->accept();
}

}  // namespace kestro::account
