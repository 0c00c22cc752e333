/*
 * Gives the configuration and translation loaders their access to the rest of the application.
 * Identity, stores, the user record and analytics are read directly, while host state, freshness
 * marks, requests and the sign-out pass through the hooks. Ports and hooks are both held per
 * execution context, so replacing them in one context leaves the others alone. Store writes are
 * spawned, and their callers get no result back.
 */
#include "app/core/config/config_ports.h"

#include "app/core/base/analytics_service.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/base/signed_in_user.h"

#include <QGuiApplication>

namespace kestro::core {

namespace {

const Logger configPortsLog("ConfigPorts");

// Null until configPorts() is first called in the context or setConfigPorts() installs another
// object.
const ContextValue<std::shared_ptr<ConfigPorts>> installedPorts{nullptr};

const ContextValue<ConfigPortHooks> portHooks{};

// Key and value are taken by value because the spawned coroutine can outlive the caller's
// references. A failed write shows only in the log, which names the key but not the value.
QCoro::Task<> writeSecureEntry(QString key, QString value) {
    auto write = secureStoreWrite(key, value);
    const bool written = co_await write;
    if (!written) {
        configPortsLog.warning(QStringLiteral("the encrypted entry %1 was not written").arg(key));
    }
}

QCoro::Task<> writePreference(QString key, QString value) {
    auto* store = readyPreferenceStore();
    // While the store is not ready the value is dropped without a log entry.
    if (!store) co_return;
    co_await store->setPreference(std::move(key), std::move(value));
}

}  // namespace

// Has the shape of a failed request, with "error" in place of "data", so callers handle it like a
// server's failure. The default apiRequest hook returns it.
Json unreachableConfigAnswer() {
    return Json{
        {"error",
         {{"reason", "unavailable"}, {"message", "no API client"}, {"error_code", "9500"}}}};
}

// Hands out the stored hooks themselves, not a copy, so assigning a member changes what later port
// calls in this context use.
ConfigPortHooks& configPortHooks() { return portHooks.ref(); }

QString ConfigPorts::appVersion() const {
    // The core:: prefix is needed here and in the getters below: without it the name would find
    // this member and the call would recurse.
    return core::appVersion();
}

QString ConfigPorts::appBuildNumber() const {
    return core::appBuildNumber();
}

QString ConfigPorts::bundleIdentifier() const {
    return core::bundleIdentifier();
}

QString ConfigPorts::distributionChannel() const {
    return core::distributionChannel();
}

QString ConfigPorts::distributionSource() const {
    return core::distributionSource();
}

QString ConfigPorts::brandKey() const {
    return core::brandKey();
}

QString ConfigPorts::deviceId() const {
    return core::deviceId.get();
}

QString ConfigPorts::osVersionText() const {
    return core::osVersionText();
}

std::optional<QString> ConfigPorts::preferenceString(const QString& key) const {
    const auto* store = readyPreferenceStore();
    // A store that is not ready reads as an absent value, so callers fall back to their defaults.
    if (!store) return std::nullopt;
    return store->getPreferenceString(key);
}

void ConfigPorts::setPreferenceString(const QString& key, const QString& value) {
    // Returns without waiting for the write; the arguments are copied into the coroutine.
    spawnGuarded(writePreference(key, value));
}

void ConfigPorts::secureStoreWrite(const QString& key, const QString& value) {
    spawnGuarded(writeSecureEntry(key, value));
}

QCoro::Task<std::optional<Json>> ConfigPorts::secureStoreReadJson(QString key) {
    auto stored = co_await core::secureStoreReadJson(std::move(key));
    co_return stored;
}

Json ConfigPorts::userRecord() const {
    return signedInUser.get();
}

bool ConfigPorts::appInForeground() const {
    // Background runs work in execution contexts of their own: only the interface's counts,
    // and only while the application is the active one.
    if (&ExecutionContext::current() != &ExecutionContext::interfaceContext()) return false;
    // qGuiApp is null in a process without a GUI application, which therefore never counts as
    // foreground.
    return qGuiApp && QGuiApplication::applicationState() == Qt::ApplicationActive;
}

// This and the forwarding methods below look their hook up on each call, so a hook set late takes
// effect at the next call even if the ports object already exists.
void ConfigPorts::forceLogout(const QString& message) { configPortHooks().forceLogout(message); }

bool ConfigPorts::validHost() const { return configPortHooks().validHost(); }

bool ConfigPorts::isKnownApiHost(const QString& host) const {
    return configPortHooks().isKnownApiHost(host);
}

QString ConfigPorts::serverApiVersion() const { return configPortHooks().serverApiVersion(); }

void ConfigPorts::setServerApiVersion(const QString& version) {
    configPortHooks().setServerApiVersion(version);
}

bool ConfigPorts::needsRefresh(const FreshnessQuery& query) const {
    return configPortHooks().needsRefresh(query);
}

void ConfigPorts::markFetched(const QString& key, const QString& language, bool reset) {
    configPortHooks().markFetched(key, language, reset);
}

void ConfigPorts::setInFlight(const QString& key, bool running) {
    configPortHooks().setInFlight(key, running);
}

void ConfigPorts::mergeLastModified(const Json& marks, bool clear) {
    configPortHooks().mergeLastModified(marks, clear);
}

std::optional<QDateTime> ConfigPorts::fetchedAt(const QString& key, const QString& language) const {
    return configPortHooks().fetchedAt(key, language);
}

void ConfigPorts::setConfigRefresher(std::function<void()> refresher) {
    configPortHooks().setConfigRefresher(std::move(refresher));
}

QCoro::Task<Json> ConfigPorts::apiRequest(ConfigApiCall call) {
    // The hook is copied into this coroutine's frame. A coroutine lambda keeps using its closure
    // after it suspends, so replacing the stored hook during a request would otherwise destroy
    // captures still in use.
    auto hook = configPortHooks().apiRequest;
    auto answer = co_await hook(std::move(call));
    co_return answer;
}

bool ConfigPorts::hasDefaultEventParameter(const QString& key) const {
    const auto* analytics = services().find<AnalyticsService>();
    // Without an analytics service the answer is false, the same as for a parameter that is not
    // set.
    return analytics && analytics->defaultParameters().contains(toStd(key));
}

void ConfigPorts::setDefaultEventParameter(const QString& key, const Json& value) {
    // A missing or not yet made service turns this call, and the event logging below, into a
    // no-op.
    if (auto* analytics = services().find<AnalyticsService>()) {
        analytics->setDefaultEventParameters(Json{{toStd(key), value}});
    }
}

void ConfigPorts::logAnalyticsEvent(const QString& name, const Json& parameters) {
    if (auto* analytics = services().find<AnalyticsService>()) {
        analytics->logAnalyticsEvent(name, parameters);
    }
}

// The back-end keeps no session settings of its own on this platform.
bool ConfigPorts::setAnalyticsSessionTimeout(int) {
    // The given minutes are not used; the result depends only on the back-end's presence.
    const auto* analytics = services().find<AnalyticsService>();
    return analytics && analytics->hasBackend();
}

ConfigPorts& configPorts() {
    auto& held = installedPorts.ref();
    // The default ports are made on first use and then kept. The returned reference is good only
    // while this object stays installed, so fetch it again after setConfigPorts().
    if (!held) held = std::make_shared<ConfigPorts>();
    return *held;
}

void setConfigPorts(std::shared_ptr<ConfigPorts> ports) {
    // Installing null makes the next configPorts() call create the default ports again.
    installedPorts.set(std::move(ports));
}

}  // namespace kestro::core
