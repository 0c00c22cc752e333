#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kestro::core {

using OptionalLimit = std::optional<std::chrono::milliseconds>;

// The steps of applying a configuration that belong to the subsystems above the core
// (connection, engagement, the service road's host lists, the router). Each registers its
// step here at start; applyRemoteConfig runs the registered ones in its fixed order and
// skips a step nobody registered.
struct RemoteConfigSteps {
    // Derives the routing flags from routingModes.
    std::function<void()> applySplitConfig;
    // Reads "internet_test_status".
    std::function<void()> applyInternetTestConfig;
    // Reads "new_relic_log_events" and "new_relic_token".
    std::function<void()> applyRemoteLogSettings;
    // The MenuConfig loader: reloads every server-driven menu list.
    std::function<void()> loadMenuConfig;
    // True while a screen is shown (the root navigator has a context).
    std::function<bool()> screenShown;
    // Started without waiting once a screen is shown and a host answered.
    std::function<void()> refreshInAppMessages;
    // True when it loaded the ad catalogue.
    std::function<QCoro::Task<bool>(QString language, OptionalLimit limit)> loadAds;
    std::function<void(QString language, OptionalLimit limit)> refreshRegionNames;
    std::function<void(QString language, OptionalLimit limit)> loadTours;
    // Reads "hub_domains" and "hub_needles".
    std::function<void()> applyConfiguredHostLists;
    // Schedules the notices of "notification_list".
    std::function<QCoro::Task<>()> scheduleConfiguredNotifications;
    // Empties the ad catalogue's table of failed ad units.
    std::function<void()> clearFailedAdUnits;
    // Platform hook for a changed refresh period; nothing on this platform.
    std::function<void(int minutes)> refreshPeriodChanged;
};

// The steps registered in the calling execution context.
[[nodiscard]] RemoteConfigSteps& remoteConfigSteps();

}  // namespace kestro::core
