#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestro::core {
class Navigator;
}

namespace kestro::membership {

// What the button of a rewards failure does.
enum class RewardErrorAction { None, ScrollToAgent, OpenAgentPage, ViewRules };

// The look and texts of a rewards failure message.
struct RewardErrorView {
    bool warning = false;  // false: an error
    QString title;
    QString message;
    std::optional<QString> button;  // the label; none: no button
    RewardErrorAction action = RewardErrorAction::None;
};

// The message of a withdrawal or a refused check, by the exact reason.
[[nodiscard]] RewardErrorView describeRewardError(const QString& reason);
// The message of a failed reseller application.
[[nodiscard]] RewardErrorView describeAgentApplyFailure(const QString& message);
// The message of a failed redemption.
[[nodiscard]] RewardErrorView describeRedeemFailure(const QString& message);

// Shows the failure message; true when its button was pressed.
QCoro::Task<bool> showRewardError(core::Navigator& navigator, RewardErrorView view);
// The success message with the check-mark icon.
QCoro::Task<> showRewardSuccess(core::Navigator& navigator, QString title, QString message);

}  // namespace kestro::membership
