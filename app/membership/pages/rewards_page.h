#pragma once

#include "app/membership/pages/reward_dialogs.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QTabBar;
class QVBoxLayout;
class QVariantAnimation;

namespace kestro::account {
class UserModel;
}
namespace kestro::core {
class Navigator;
}

namespace kestro::membership {

class RewardsPageState;
class StoreModel;

struct RewardsPageContext {
    QPointer<account::UserModel> user;
    QPointer<StoreModel> store;
    // The section to show first: "referral", "redeem", "withdraw", "rules" or "agent".
    QString scrollTo;
    // Where its dialogs go; unset: the root navigator.
    std::function<core::Navigator*()> navigator;
    // The interstitial ad of a region, not awaited; unset: the engagement one.
    std::function<void(const QString& region)> showInterstitialAd;
    // The account prompt over `context`, not awaited; unset: the account one.
    std::function<void(QWidget* context)> showAccountRequired;
};

// The page of route "share": referral code and QR code, points balance with redemption and
// withdrawal, the rules, the history entry and the reseller block.
class RewardsPage : public QWidget {
    Q_OBJECT
public:
    explicit RewardsPage(RewardsPageContext context, QWidget* parent = nullptr);
    ~RewardsPage() override;

    [[nodiscard]] RewardsPageState& state() const { return *state_; }

    // Shows a section (and the matching points tab); "agent" is highlighted for a moment.
    void scrollToSection(const QString& target);
    // The shared flow of redeem and withdraw: the ad, the account prompt, the device's check,
    // the question and then `action`.
    QCoro::Task<> confirmRewardAction(QString adRegion, QWidget* content, QStringList titleKeys,
                                      std::function<QString()> preCheck,
                                      std::function<void()> action);
    QCoro::Task<> rewardErrorDialog(QString reason);
    void startAgentApplication();
    void confirmRedemption(const QString& method);
    void redeemSelectedPlan(const QString& pid, const QString& method);
    void confirmWithdrawal();
    void withdrawSelectedOption(const QString& optionId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] core::Navigator* navigator() const;
    void render();
    // The open list of one of the content's pickers; null when none is open.
    [[nodiscard]] QWidget* openPickerList() const;
    QWidget* buildReferralCard();
    QWidget* buildPointsCard();
    QWidget* buildRulesCard();
    QWidget* buildAgentBlock();
    QWidget* anchorOf(const QString& target) const;
    // The block's background at the current point of its highlight fade.
    [[nodiscard]] QColor agentBlockBackground() const;
    void fadeAgentHighlight();
    void onAgentButton();
    void openAgentPage();
    void runErrorAction(RewardErrorAction action);
    void askForAccount();

    RewardsPageContext context_;
    RewardsPageState* state_;
    QScrollArea* scroll_ = nullptr;
    QPointer<QWidget> content_;
    QPointer<QWidget> referralCard_;
    QPointer<QWidget> pointsCard_;
    QPointer<QWidget> rulesCard_;
    QPointer<QWidget> agentBlock_;
    QVariantAnimation* highlightFade_ = nullptr;
    double highlightLevel_ = 0.0;  // 0: the card colour, 1: the highlight
    bool rendering_ = false;
    // A rebuild asked for while a picker's list was open: it runs once the list closes.
    bool renderDeferred_ = false;
};

}  // namespace kestro::membership
