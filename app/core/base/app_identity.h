#pragma once

#include <QString>

#include <functional>

namespace kestro::core {

// Which build and brand is running. Version, build and bundle id come from the registered
// package information ("" before it is ready); the brand, source and channel from the
// preferences on first use, with their defaults.
[[nodiscard]] QString appVersion();
[[nodiscard]] QString appBuildNumber();
[[nodiscard]] QString bundleIdentifier();
[[nodiscard]] QString osVersionText();
[[nodiscard]] bool isWindows7();
[[nodiscard]] QString executablePath();
[[nodiscard]] QString executableDirectory();  // ends with "/"

inline const QString kDefaultBrandKey = QStringLiteral("brix");
inline const QString kDefaultDistributionSource = QStringLiteral("kestro");
inline const QString kDefaultDistributionChannel = QStringLiteral("seo");

// Preference "app", default "brix".
[[nodiscard]] QString brandKey();
// When the key differs: the globals-change hooks around the change and the theme chosen
// again. Does not store the key; its callers decide.
void setBrandKey(const QString& key);
// The theme layer registers how to choose the theme again after a brand change.
void setThemeChooser(std::function<void()> chooseTheme);
// The registered chooser, for the wiring check.
[[nodiscard]] const std::function<void()>& themeChooser();

// Preference "resetSource", default "kestro"; the launch parameter "source" replaces it
// for the run.
[[nodiscard]] QString distributionSource();
void setDistributionSource(const QString& source);
// Preference "resetChannel", default "seo".
[[nodiscard]] QString distributionChannel();
void setDistributionChannel(const QString& channel);
// The store channel of the bundle ids that are sold through a store; empty for any other id.
[[nodiscard]] QString storeChannelOfBundle(const QString& bundleId);
// True when this build's bundle id is sold through the store that `distributionChannel`
// names. Fixed at the first use once the package information is in.
[[nodiscard]] bool isStoreChannelBuild();

// Platform hooks around a change of brand key or language; nothing on this platform.
void prepareGlobalsChange();
void commitGlobalsChange();

}  // namespace kestro::core
