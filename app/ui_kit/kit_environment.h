#pragma once

#include "app/ui_kit/html_style.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace kestro::ui_kit {

// What the interface kit reads from and hands to the subsystems around it (preferences,
// translator language, host state, remote configuration, device facts, links, tray).
// Values owned below the kit are read from their owners (kit_environment.cpp); the hooks of
// subsystems above it keep the defaults below until those subsystems set them. Tests
// replace any entry.
struct KitEnvironment {
    // Preference "app"; none when absent.
    std::function<std::optional<QString>()> brandKey = [] { return std::nullopt; };
    std::function<QString()> distributionSource = [] { return QStringLiteral("kestro"); };
    std::function<QString()> language = [] { return QStringLiteral("en"); };
    // Stores the channel and source (preferences "resetChannel" and "resetSource").
    std::function<void(const QString&)> setDistributionChannel = [](const QString&) {};
    std::function<void(const QString&)> setDistributionSource = [](const QString&) {};
    std::function<void()> refreshTrayMenu = [] {};
    // Country codes whose flag image failed to show, and region masking of the whole app.
    std::function<QStringList()> failedFlagCodes = [] { return QStringList(); };
    std::function<bool()> regionMasking = [] { return false; };
    // A remote configuration value; none when absent.
    std::function<std::optional<QString>(const QString&)> remoteConfigValue = [](const QString&) {
        return std::nullopt;
    };
    // Shortest side of the screen at least 600, fixed at start-up.
    std::function<bool()> isLargeScreen = [] { return false; };
    // Host state: whether a host has answered, the chosen host, whether it is a listed one.
    std::function<bool()> validHost = [] { return true; };
    std::function<QString()> chosenHost = [] { return QString(); };
    std::function<bool()> chosenHostListed = [] { return true; };
    // Reloads the app state; `reset` for the reset mode.
    std::function<void(bool reset)> reloadAppState = [](bool) {};
    // Whether the asset bundle can load `path` ("assets/images/...").
    std::function<bool(const QString& path)> assetExists;
    // Opens a link; an empty event name logs no analytics event.
    std::function<void(const QString& link, const QString& eventName)> openLink =
        [](const QString&, const QString&) {};
    // The app's one view of server HTML with the given style overrides; none: the kit shows
    // the text without its markup (html_paragraph.cpp).
    std::function<QWidget*(const QString& html, const HtmlStyleMap& overrides, QWidget* parent)>
        htmlView;
};

// The environment of the calling thread's execution context.
[[nodiscard]] KitEnvironment& kitEnvironment();

}  // namespace kestro::ui_kit
