#pragma once

#include "app/core/base/hook.h"
#include "app/ui_kit/html_style.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace kestro::ui_kit {

// Whether the application's resources hold `path` ("assets/images/...").
[[nodiscard]] bool bundleHasAsset(const QString& path);

// What the interface kit reads from and hands to the subsystems around it (preferences,
// translator language, host state, remote configuration, device facts, links, tray).
// Values owned below the kit are read from their owners (kit_environment.cpp); the hooks of
// subsystems above it keep the defaults below until the composition root sets them. Tests
// replace any entry.
struct KitEnvironment {
    // Preference "app"; none when absent.
    std::function<std::optional<QString>()> brandKey = core::unsetHook(
        "KitEnvironment.brandKey", []() -> std::optional<QString> { return std::nullopt; });
    std::function<QString()> distributionSource = core::unsetHook(
        "KitEnvironment.distributionSource", [] { return QStringLiteral("kestro"); });
    std::function<QString()> language =
        core::unsetHook("KitEnvironment.language", [] { return QStringLiteral("en"); });
    // Stores the channel and source (preferences "resetChannel" and "resetSource").
    std::function<void(const QString&)> setDistributionChannel =
        core::unsetHook("KitEnvironment.setDistributionChannel", [](const QString&) {});
    std::function<void(const QString&)> setDistributionSource =
        core::unsetHook("KitEnvironment.setDistributionSource", [](const QString&) {});
    std::function<void()> refreshTrayMenu =
        core::unsetHook("KitEnvironment.refreshTrayMenu", [] {});
    // Country codes whose flag image failed to show, and region masking of the whole app.
    std::function<QStringList()> failedFlagCodes =
        core::unsetHook("KitEnvironment.failedFlagCodes", [] { return QStringList(); });
    std::function<bool()> regionMasking =
        core::unsetHook("KitEnvironment.regionMasking", [] { return false; });
    // A remote configuration value; none when absent.
    std::function<std::optional<QString>(const QString&)> remoteConfigValue =
        core::unsetHook("KitEnvironment.remoteConfigValue",
                        [](const QString&) -> std::optional<QString> { return std::nullopt; });
    // Shortest side of the screen at least 600, fixed at start-up.
    std::function<bool()> isLargeScreen =
        core::unsetHook("KitEnvironment.isLargeScreen", [] { return false; });
    // Host state: whether a host has answered, the chosen host, whether it is a listed one.
    std::function<bool()> validHost =
        core::unsetHook("KitEnvironment.validHost", [] { return true; });
    std::function<QString()> chosenHost =
        core::unsetHook("KitEnvironment.chosenHost", [] { return QString(); });
    std::function<bool()> chosenHostListed =
        core::unsetHook("KitEnvironment.chosenHostListed", [] { return true; });
    // Reloads the app state; `reset` for the reset mode.
    std::function<void(bool reset)> reloadAppState =
        core::unsetHook("KitEnvironment.reloadAppState", [](bool) {});
    // Whether the asset bundle can load `path` ("assets/images/...").
    std::function<bool(const QString& path)> assetExists =
        core::unsetHook("KitEnvironment.assetExists", &bundleHasAsset);
    // Opens a link; an empty event name logs no analytics event.
    std::function<void(const QString& link, const QString& eventName)> openLink =
        core::unsetHook("KitEnvironment.openLink", [](const QString&, const QString&) {});
    // The app's one view of server HTML with the given style overrides; none: the kit shows
    // the text without its markup (html_paragraph.cpp).
    std::function<QWidget*(const QString& html, const HtmlStyleMap& overrides, QWidget* parent)>
        htmlView = core::unsetHook("KitEnvironment.htmlView",
                                   [](const QString&, const HtmlStyleMap&, QWidget*) -> QWidget* {
                                       return nullptr;
                                   });

    // Every hook by name, for the wiring check.
    template <typename Visit>
    static constexpr void forEachHook(Visit&& visit) {
        visit("brandKey", &KitEnvironment::brandKey);
        visit("distributionSource", &KitEnvironment::distributionSource);
        visit("language", &KitEnvironment::language);
        visit("setDistributionChannel", &KitEnvironment::setDistributionChannel);
        visit("setDistributionSource", &KitEnvironment::setDistributionSource);
        visit("refreshTrayMenu", &KitEnvironment::refreshTrayMenu);
        visit("failedFlagCodes", &KitEnvironment::failedFlagCodes);
        visit("regionMasking", &KitEnvironment::regionMasking);
        visit("remoteConfigValue", &KitEnvironment::remoteConfigValue);
        visit("isLargeScreen", &KitEnvironment::isLargeScreen);
        visit("validHost", &KitEnvironment::validHost);
        visit("chosenHost", &KitEnvironment::chosenHost);
        visit("chosenHostListed", &KitEnvironment::chosenHostListed);
        visit("reloadAppState", &KitEnvironment::reloadAppState);
        visit("assetExists", &KitEnvironment::assetExists);
        visit("openLink", &KitEnvironment::openLink);
        visit("htmlView", &KitEnvironment::htmlView);
    }
};
static_assert(core::listsEveryHook<KitEnvironment>());

// The environment of the calling thread's execution context.
[[nodiscard]] KitEnvironment& kitEnvironment();

}  // namespace kestro::ui_kit
