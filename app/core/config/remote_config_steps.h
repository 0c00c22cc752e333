#pragma once

#include "app/core/base/hook.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kestro::core {

using OptionalLimit = std::optional<std::chrono::milliseconds>;

// The steps of applying a configuration that belong to the subsystems above the core
// (connection, engagement, the service road's host lists, the router). Each is registered
// here by the composition root; applyRemoteConfig runs them in its fixed order, and a step
// nobody registered does nothing.
struct RemoteConfigSteps {
    // Derives the routing flags from routingModes.
    std::function<void()> applySplitConfig = unsetHook("RemoteConfigSteps.applySplitConfig", [] {});
    // Reads "internet_test_status".
    std::function<void()> applyInternetTestConfig =
        unsetHook("RemoteConfigSteps.applyInternetTestConfig", [] {});
    // Reads "new_relic_log_events" and "new_relic_token".
    std::function<void()> applyRemoteLogSettings =
        unsetHook("RemoteConfigSteps.applyRemoteLogSettings", [] {});
    // The MenuConfig loader: reloads every server-driven menu list.
    std::function<void()> loadMenuConfig = unsetHook("RemoteConfigSteps.loadMenuConfig", [] {});
    // True while a screen is shown (the root navigator has a context).
    std::function<bool()> screenShown =
        unsetHook("RemoteConfigSteps.screenShown", [] { return false; });
    // Started without waiting once a screen is shown and a host answered.
    std::function<void()> refreshInAppMessages =
        unsetHook("RemoteConfigSteps.refreshInAppMessages", [] {});
    // True when it loaded the ad catalogue.
    std::function<QCoro::Task<bool>(QString language, OptionalLimit limit)> loadAds =
        unsetHook("RemoteConfigSteps.loadAds",
                  [](QString, OptionalLimit) -> QCoro::Task<bool> { co_return false; });
    std::function<void(QString language, OptionalLimit limit)> refreshRegionNames =
        unsetHook("RemoteConfigSteps.refreshRegionNames", [](QString, OptionalLimit) {});
    std::function<void(QString language, OptionalLimit limit)> loadTours =
        unsetHook("RemoteConfigSteps.loadTours", [](QString, OptionalLimit) {});
    // Reads "hub_domains" and "hub_needles".
    std::function<void()> applyConfiguredHostLists =
        unsetHook("RemoteConfigSteps.applyConfiguredHostLists", [] {});
    // Schedules the notices of "notification_list".
    std::function<QCoro::Task<>()> scheduleConfiguredNotifications = unsetHook(
        "RemoteConfigSteps.scheduleConfiguredNotifications", []() -> QCoro::Task<> { co_return; });
    // Empties the ad catalogue's table of failed ad units.
    std::function<void()> clearFailedAdUnits =
        unsetHook("RemoteConfigSteps.clearFailedAdUnits", [] {});
    // Platform hook for a changed refresh period.
    std::function<void(int minutes)> refreshPeriodChanged =
        unsetHook("RemoteConfigSteps.refreshPeriodChanged", [](int) {});

    // Every hook by name, for the wiring check.
    template <typename Visit>
    static constexpr void forEachHook(Visit&& visit) {
        visit("applySplitConfig", &RemoteConfigSteps::applySplitConfig);
        visit("applyInternetTestConfig", &RemoteConfigSteps::applyInternetTestConfig);
        visit("applyRemoteLogSettings", &RemoteConfigSteps::applyRemoteLogSettings);
        visit("loadMenuConfig", &RemoteConfigSteps::loadMenuConfig);
        visit("screenShown", &RemoteConfigSteps::screenShown);
        visit("refreshInAppMessages", &RemoteConfigSteps::refreshInAppMessages);
        visit("loadAds", &RemoteConfigSteps::loadAds);
        visit("refreshRegionNames", &RemoteConfigSteps::refreshRegionNames);
        visit("loadTours", &RemoteConfigSteps::loadTours);
        visit("applyConfiguredHostLists", &RemoteConfigSteps::applyConfiguredHostLists);
        visit("scheduleConfiguredNotifications",
              &RemoteConfigSteps::scheduleConfiguredNotifications);
        visit("clearFailedAdUnits", &RemoteConfigSteps::clearFailedAdUnits);
        visit("refreshPeriodChanged", &RemoteConfigSteps::refreshPeriodChanged);
    }
};
static_assert(listsEveryHook<RemoteConfigSteps>());

// The steps registered in the calling execution context.
[[nodiscard]] RemoteConfigSteps& remoteConfigSteps();

}  // namespace kestro::core
