#pragma once

#include "app/account/withdrawal_option.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <optional>

namespace kestro::account {
class UserModel;
}

namespace kestro::membership {

class StoreModel;

// The logic of the rewards page: who is signed in, what to load when, and the choices and
// tabs of its sections.
class RewardsPageState : public QObject {
    Q_OBJECT
public:
    RewardsPageState(QPointer<account::UserModel> user, QPointer<StoreModel> store,
                     QObject* parent = nullptr);

    // Reads the account again and starts the loads that are due; runs at the first build and
    // whenever the account state notifies.
    void initRewardsPage();

    [[nodiscard]] bool signedIn() const { return signedIn_; }
    [[nodiscard]] const std::optional<QString>& referralCode() const { return referralCode_; }
    [[nodiscard]] qint64 pointsBalance() const { return pointsBalance_; }
    [[nodiscard]] std::chrono::milliseconds maxAge() const { return maxAge_; }
    [[nodiscard]] bool reloadPending() const { return reloadPending_; }
    [[nodiscard]] bool withdrawalOffered() const { return withdrawalOffered_; }
    // The "referral_link" with the code as "u"; empty without a code.
    [[nodiscard]] QString referralLink() const;

    [[nodiscard]] int pointsTab() const { return pointsTab_; }
    void setPointsTab(int index);
    [[nodiscard]] int rulesTab() const { return rulesTab_; }
    void setRulesTab(int index);

    [[nodiscard]] bool busy() const { return busy_; }
    void setBusy(bool busy);
    [[nodiscard]] bool agentHighlighted() const { return agentHighlighted_; }
    void setAgentHighlighted(bool highlighted);

    [[nodiscard]] const std::optional<account::WithdrawalOption>& selectedOption() const {
        return selectedOption_;
    }
    void setSelectedOption(std::optional<account::WithdrawalOption> option);
    [[nodiscard]] const std::optional<QString>& selectedPlanId() const { return selectedPlanId_; }
    void setSelectedPlanId(std::optional<QString> id);

    [[nodiscard]] account::UserModel* user() const { return user_; }
    [[nodiscard]] StoreModel* store() const { return store_; }

    // After the loads the page started: the reseller rules tab, chosen once for an active
    // reseller, and a selected option that is still offered.
    void afterAgentStatus();
    void afterWithdrawalOptions();

signals:
    void changed();

private:
    QPointer<account::UserModel> user_;
    QPointer<StoreModel> store_;
    bool withdrawalOffered_;
    int pointsTab_ = 0;
    int rulesTab_ = 0;
    bool agentRulesTabChosen_ = false;
    bool agentHighlighted_ = false;
    std::optional<account::WithdrawalOption> selectedOption_;
    std::optional<QString> selectedPlanId_;
    bool reloadPending_ = false;
    bool busy_ = false;
    bool signedIn_ = false;
    qint64 pointsBalance_ = 0;
    std::chrono::milliseconds maxAge_ = std::chrono::seconds(60);
    // "0" before the first reading, so that it always loads.
    std::optional<QString> referralCode_ = QStringLiteral("0");
};

}  // namespace kestro::membership
