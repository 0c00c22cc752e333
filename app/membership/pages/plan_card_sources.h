#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace kestro::account {
class UserModel;
struct UserAccount;
}  // namespace kestro::account

namespace kestro::membership {

// What the plan cards read and ask for; tests give their own.
struct PlanCardSources {
    std::function<std::chrono::milliseconds()> remainingPlanTime;
    std::function<QString()> remainingTraffic;  // exactly "0 B" when nothing is left
    std::function<const account::UserAccount*()> user;
    std::function<bool()> apiHostReady;
    std::function<void()> disconnectVpn;  // not awaited
};

// The account state, the host state and the VPN controller behind the cards.
[[nodiscard]] PlanCardSources planCardSources(account::UserModel& user);

// The text of the traffic left when nothing is.
inline const QString kNoTrafficText = QStringLiteral("0 B");

}  // namespace kestro::membership
