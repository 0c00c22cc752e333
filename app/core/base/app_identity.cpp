/*
 * Answers which build, brand and distribution channel is running. Build facts are read from the
 * registered package information on each call, while brand, source and channel are read once from
 * the preferences and then held per execution context. The setters replace the held values without
 * writing preferences. The store-build answer combines both sources and is fixed once the package
 * information is ready.
 */
#include "app/core/base/app_identity.h"

#include "app/core/base/execution_context.h"
#include "app/core/base/hook.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/platform/package_info.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSysInfo>

#include <optional>

namespace kestro::core {

namespace {

// In these three an empty optional means not read yet, which is different from a held empty text.
const ContextValue<std::optional<QString>> brandKeyValue{};
const ContextValue<std::optional<QString>> sourceValue{};
const ContextValue<std::optional<QString>> channelValue{};
const ContextValue<std::function<void()>> registeredThemeChooser{
    unsetHook("setThemeChooser", [] {})};
const ContextValue<std::optional<bool>> storeChannelBuild{};

struct BundleStoreChannel {
    const char* bundleId;
    const char* channel;
};
// Several bundle ids may share one channel, but each id appears once, as the lookup stops at the
// first match.
constexpr BundleStoreChannel kBundleStoreChannels[] = {
    {"net.oxlet.appstore", "appstore"},           {"com.quorvane.app", "googleplay"},
    {"com.quorvane.store", "googleplay"},         {"com.quorvane.macos", "macappstore"},
    {"com.nettlewick.appstore", "brix_appstore"}, {"com.nettlewick.app", "googleplay"},
};

// Null until the package information is ready, which the callers turn into an empty text.
const platform::PackageInfo* packageInfo() {
    auto& registry = services();
    if (!registry.isReadyNow<platform::PackageInfo>()) return nullptr;
    return registry.find<platform::PackageInfo>();
}

// The stored text on first use; the default while the store is not ready (not kept, so
// the stored value wins once it can be read).
QString storedOnFirstUse(const ContextValue<std::optional<QString>>& value, const char* key,
                         const QString& fallback) {
    // A reference into the context's value, so the assignment below is what keeps the text. After
    // that, a changed preference is not seen here; only the setters change the value.
    auto& held = value.ref();
    if (held) return *held;
    auto* store = readyPreferenceStore();
    if (!store) return fallback;
    held = store->getPreferenceString(QString::fromLatin1(key)).value_or(fallback);
    return *held;
}

}  // namespace

QString appVersion() {
    const auto* info = packageInfo();
    return info ? info->version : QString();
}

QString appBuildNumber() {
    const auto* info = packageInfo();
    return info ? info->buildNumber : QString();
}

QString bundleIdentifier() {
    const auto* info = packageInfo();
    return info ? info->packageName : QString();
}

QString osVersionText() {
    // Read from the system's release files once: it does not change while the program runs.
    static const QString text = QSysInfo::prettyProductName();
    return text;
}

bool isWindows7() { return osVersionText().toLower().contains(QLatin1String("windows 7")); }

// Symbolic links are resolved, so a program started through a link reports its real location.
QString executablePath() {
    return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
}

QString executableDirectory() {
    return QFileInfo(executablePath()).absolutePath() + QLatin1Char('/');
}

QString brandKey() { return storedOnFirstUse(brandKeyValue, "app", kDefaultBrandKey); }

void setBrandKey(const QString& key) {
    // This comparison may itself read the stored key for the first time. An equal key returns
    // before the hooks and the theme choice.
    if (key == brandKey()) return;
    prepareGlobalsChange();
    brandKeyValue.set(key);
    // Runs after the new key is set, so a chooser that calls brandKey() gets the new brand.
    if (const auto& choose = registeredThemeChooser.ref()) choose();
    commitGlobalsChange();
}

void setThemeChooser(std::function<void()> chooseTheme) {
    registeredThemeChooser.set(std::move(chooseTheme));
}

const std::function<void()>& themeChooser() { return registeredThemeChooser.ref(); }

QString distributionSource() {
    return storedOnFirstUse(sourceValue, "resetSource", kDefaultDistributionSource);
}

// Filling the value before the first read means the preference is not consulted in this context.
void setDistributionSource(const QString& source) { sourceValue.set(source); }

QString distributionChannel() {
    return storedOnFirstUse(channelValue, "resetChannel", kDefaultDistributionChannel);
}

void setDistributionChannel(const QString& channel) { channelValue.set(channel); }

QString storeChannelOfBundle(const QString& bundleId) {
    for (const auto& entry : kBundleStoreChannels) {
        if (bundleId == QLatin1String(entry.bundleId)) return QString::fromLatin1(entry.channel);
    }
    return {};
}

bool isStoreChannelBuild() {
    auto& fixed = storeChannelBuild.ref();
    if (fixed) return *fixed;
    // While the package information is not ready the id is empty, so the channel is empty and the
    // answer is false for now.
    const QString storeChannel = storeChannelOfBundle(bundleIdentifier());
    // For "com.quorvane.macos" the store channel is "macappstore": a distribution channel of
    // "macappstore" gives true, the default "seo" false.
    const bool result = !storeChannel.isEmpty() && storeChannel == distributionChannel();
    // Before the package information is in, the answer is not kept.
    if (packageInfo()) fixed = result;
    return result;
}

void prepareGlobalsChange() {}
void commitGlobalsChange() {}

}  // namespace kestro::core
