#pragma once

#include "app/core/base/version_numbers.h"
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace kestro::platform {
class AppLinks;
}

namespace kestro::core {

// Whether an app link from outside may be acted on: https, a host of the service (its
// official web domain or a known API host) and a path under "/open".
[[nodiscard]] bool isUniversalLink(const QString& link);

// The link the program was started with; "/" until the app-links service reports one.
[[nodiscard]] QString initialLaunchLink();
void setInitialLaunchLink(const QString& link);

struct LaunchActionHooks {
    // Whether the app's version lies outside [min, max]; an empty bound is open.
    std::function<bool(const QString& maxVersion, const QString& minVersion)> versionOutsideRange =
        [](const QString& maxVersion, const QString& minVersion) {
            return isVersionOutsideRange(maxVersion, minVersion);
        };
    std::chrono::milliseconds homeBeforeSameLocation = std::chrono::milliseconds(50);
};
[[nodiscard]] LaunchActionHooks& launchActionHooks();

// Turns a launch link into navigation: the action prefix dropped, the version window with
// its fallback, masked regions sent to the anonymous start page, then the "push" routes
// opened one after the other. `init`: the first screen of start-up.
QCoro::Task<> handleLaunchAction(QString link, bool init = false);

// Subscribes to the service's links for `owner`'s lifetime (each waits for `appInitialized`)
// and stores the initial link.
QCoro::Task<> startDeepLinkListener(platform::AppLinks& links, QObject* owner);

}  // namespace kestro::core
