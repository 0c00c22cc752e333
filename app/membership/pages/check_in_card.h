#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace kestro::account {
class UserModel;
}
namespace kestro::core {
class Navigator;
}

namespace kestro::membership {

class PlanTile;

// What the check-in tile asks of the screens around it; tests give their own.
struct CheckInCardHooks {
    std::function<void(const QString& place)> showInterstitialAd;  // not awaited
    std::function<void(QWidget* context)> showAccountRequired;     // not awaited
    // The remote configuration, fetched when it is stale.
    std::function<QCoro::Task<>()> fetchRemoteConfig;
    std::function<core::Navigator*()> navigator;  // where the dialogs go; null: none
};
// The real ones: the ad and account prompts, the remote configuration and the root navigator.
[[nodiscard]] CheckInCardHooks defaultCheckInCardHooks();

// The home screen's daily check-in tile: the count against the limit, and a check-in on a
// tap (after the "checkin" ad is asked for).
class CheckInCard : public QWidget {
    Q_OBJECT
public:
    explicit CheckInCard(account::UserModel* user,
                         CheckInCardHooks hooks = defaultCheckInCardHooks(),
                         QWidget* parent = nullptr);

    [[nodiscard]] bool busy() const { return busy_; }
    [[nodiscard]] PlanTile* tile() const { return tile_; }

    // The tap's work after the ad: the account prompt, or the check-in, or the off message.
    QCoro::Task<> startCheckIn();

private:
    void onTapped();
    void render();
    void onCheckInDone(const core::Json& answer);
    void logCheckIn(int value, const std::optional<QString>& type);

    QPointer<account::UserModel> user_;
    CheckInCardHooks hooks_;
    PlanTile* tile_;
    bool busy_ = false;
};

}  // namespace kestro::membership
