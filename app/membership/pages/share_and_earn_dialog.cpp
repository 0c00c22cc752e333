/*
 * Builds a message dialog with an extra share button as its footer and hands the caller the result
 * it closed with. The plan-expired notice picks its texts by sign-in state and goes through the
 * same dialog. Both are coroutines that finish once the dialog is over and pass the result on
 * unchanged, so the caller tells the share button from the main one by the value.
 */
#include "app/membership/pages/share_and_earn_dialog.h"

#include "app/connection/plan_or_share_route.h"
#include "app/core/config/translator.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/dialog_overlay.h"
#include "app/ui_kit/theme_images.h"

#include <QPushButton>

namespace kestro::membership {

namespace {

constexpr int kShareButtonTextSize = 20;
// In ARGB order: the leading FF is full opacity, then red 251, green 192 and blue 45. It is
// converted with fromRgba, which keeps the alpha byte.
constexpr QRgb kAlertIconYellow = 0xFFFBC02D;

}  // namespace

QCoro::Task<std::optional<QVariant>> showShareAndEarnDialog(core::Navigator& navigator,
                                                            QWidget* icon, QColor titleColor,
                                                            QString title, QString message) {
    const ui_kit::AppTheme& theme = ui_kit::currentTheme();
    auto* share =
        new QPushButton(core::Translator::instance().translate(QStringLiteral("share_and_earn")));
    share->setObjectName(QStringLiteral("shareAndEarnButton"));
    ui_kit::applyButtonStyle(share, ui_kit::warningButtonStyle(theme));
    share->setFont(ui_kit::appFont(kShareButtonTextSize, QFont::Bold));
    // The button doubles as the context object, so the connection ends when it is destroyed and
    // the captured pointer is not used after that.
    QObject::connect(share, &QPushButton::clicked, share, [share] {
        ui_kit::DialogOverlay::closeFrom(share, QVariant(connection::kShareDialogResult));
    });

    ui_kit::AppDialogOptions options;
    options.icon = icon;
    options.titleColor = titleColor;
    options.title = std::move(title);
    options.message = std::move(message);
    options.footer = share;
    auto* dialog = new ui_kit::AppDialog(std::move(options));
    auto shown = ui_kit::DialogOverlay::present(navigator, dialog);
    std::optional<QVariant> result = co_await shown;
    co_return result;
}

QCoro::Task<std::optional<QVariant>> planExpiredPopup(core::Navigator& navigator, bool signedIn) {
    const auto& translator = core::Translator::instance();
    QStringList titleKeys{QStringLiteral("plan_expired_title")};
    QStringList messageKeys{QStringLiteral("plan_expired_msg")};
    // Guest keys go in front of the general ones, which stay in the list as a fallback: a guest's
    // titles are guest_plan_expired_title, then plan_expired_title.
    if (!signedIn) {
        titleKeys.prepend(QStringLiteral("guest_plan_expired_title"));
        messageKeys.prepend(QStringLiteral("guest_plan_expired_msg"));
    }
    auto shown = showShareAndEarnDialog(
        navigator, ui_kit::alertIcon(), QColor::fromRgba(kAlertIconYellow),
        translator.translateFirstOf(titleKeys), translator.translateFirstOf(messageKeys));
    std::optional<QVariant> result = co_await shown;
    co_return result;
}

}  // namespace kestro::membership
