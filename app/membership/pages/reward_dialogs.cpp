/*
 * Turns the reason text of a failed rewards call into a RewardErrorView, and shows such a view or
 * a success message as a dialog. The describe functions match the reason exactly and pass unknown
 * texts through, so a server message still reaches the user. A view's button and action belong
 * together: showRewardError() reports the press, and the caller that kept the action carries it
 * out.
 */
#include "app/membership/pages/reward_dialogs.h"

#include "app/core/config/translator.h"
#include "app/membership/agent_calls.h"
#include "app/membership/points_redemption.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/theme_images.h"

namespace kestro::membership {

namespace {

// These values are in 0xAARRGGBB form, so showRewardError() converts them with fromRgba(); both
// have full alpha.
constexpr QRgb kRewardWarningTitle = 0xFFFBC02D;
constexpr QRgb kRewardErrorTitle = 0xFFF44336;
constexpr uint kRewardSuccessIcon = ui_kit::icons::kCheckCircle;
constexpr int kRewardSuccessIconSize = 60;
// Compared as a whole and case-sensitively: "Not qualified" would fall through to the generic
// failure in describeRewardError().
const QString kNotQualifiedReason = QStringLiteral("not qualified");

QString rewardText(const char* key) {
    return core::Translator::instance().translate(QString::fromLatin1(key));
}

QString firstRewardText(const char* first, const char* second) {
    return core::Translator::instance().translateFirstOf(
        {QString::fromLatin1(first), QString::fromLatin1(second)});
}

// Builds the missing-points variant, with the caller's own message key tried before the shared
// "point_insufficient_msg". It sets no button and leaves the action at None, so the dialog can
// merely be dismissed.
RewardErrorView rewardWarning(const char* messageKey) {
    RewardErrorView view;
    view.warning = true;
    view.title = rewardText("point_insufficient_title");
    view.message = firstRewardText(messageKey, "point_insufficient_msg");
    return view;
}

}  // namespace

// Starts from the generic failure, whose message is the raw reason, and replaces the texts for
// known reasons. For example "not qualified" gives the rules button with ViewRules, while an
// unknown "timeout" is shown as it is, without a button of its own.
RewardErrorView describeRewardError(const QString& reason) {
    if (reason == kNotEnoughScoreReason) return rewardWarning("withdraw_point_insufficient_msg");
    RewardErrorView view;
    view.title = rewardText("withdraw_failed");
    view.message = reason;
    if (reason == kNotActiveAgentReason) {
        view.message = rewardText("not_active_agent_msg");
        view.button = rewardText("become_agent_btn");
        view.action = RewardErrorAction::ScrollToAgent;
    } else if (reason == kInvalidWithdrawalInfoReason) {
        view.message = rewardText("invalid_withdrawal_info_msg");
        view.button = rewardText("agent_page_btn");
        view.action = RewardErrorAction::OpenAgentPage;
    } else if (reason == kNotQualifiedReason) {
        view.message = rewardText("not_qualified_msg");
        view.button = rewardText("view_rules_btn");
        view.action = RewardErrorAction::ViewRules;
    }
    return view;
}

// Unlike describeRewardError(), invalid withdrawal details get a translated message here but no
// button that leads on.
RewardErrorView describeAgentApplyFailure(const QString& message) {
    if (message == kNotEnoughScoreReason) return rewardWarning("agent_point_insufficient_msg");
    RewardErrorView view;
    view.title = rewardText("agent_apply_failed_title");
    view.message = message == kInvalidWithdrawalInfoReason
                       ? rewardText("invalid_withdrawal_info_msg")
                       : message;
    return view;
}

RewardErrorView describeRedeemFailure(const QString& message) {
    if (message == kNotEnoughScoreReason) return rewardWarning("redeem_point_insufficient_msg");
    RewardErrorView view;
    view.title = rewardText("redeem_failed");
    view.message = message;
    return view;
}

// The view is taken by value because the coroutine still reads it after the dialog closes. The
// result is true when the view has its own button and the dialog closed with true; closing the
// standard dismiss button or getting no answer yields false.
QCoro::Task<bool> showRewardError(core::Navigator& navigator, RewardErrorView view) {
    ui_kit::AppDialogOptions options;
    options.icon = view.warning ? ui_kit::alertIcon() : ui_kit::themedErrorImage();
    options.title = view.title;
    options.titleColor = QColor::fromRgba(view.warning ? kRewardWarningTitle : kRewardErrorTitle);
    options.message = view.message;
    // A message without an action keeps the standard dismiss button.
    if (view.button) options.buttonLabel = *view.button;
    auto shown = ui_kit::showAppDialog(navigator, std::move(options));
    const std::optional<bool> closed = co_await shown;
    co_return view.button&& closed.value_or(false);
}

// Finishes when the dialog closes; how it was closed makes no difference to the caller.
QCoro::Task<> showRewardSuccess(core::Navigator& navigator, QString title, QString message) {
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::MaterialIcons::label(kRewardSuccessIcon, kRewardSuccessIconSize,
                                                ui_kit::currentTheme().accentColor());
    options.icon->setObjectName(QStringLiteral("rewardSuccessIcon"));
    options.title = std::move(title);
    options.message = std::move(message);
    auto shown = ui_kit::showAppDialog(navigator, std::move(options));
    const std::optional<bool> closed = co_await shown;
    Q_UNUSED(closed);
}

}  // namespace kestro::membership
