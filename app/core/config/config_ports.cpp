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

// The service road is built beside this code; once its headers are in the tree the ports
// reach the servers through it.
#if __has_include("app/service/api_client.h")
#define KESTRO_HAS_SERVICE_ROAD 1
#include "app/service/api_client.h"
#include "app/service/freshness_marks.h"
#include "app/service/host_state.h"

#include <QUrl>
#endif


namespace kestro::core {

namespace {

const Logger configPortsLog("ConfigPorts");

const ContextValue<std::shared_ptr<ConfigPorts>> installedPorts{nullptr};
const ContextValue<ConfigPortHooks> configPortHookSlot;

#ifdef KESTRO_HAS_SERVICE_ROAD
service::ApiClient* apiClient() {
    return services().find<service::ApiClient>();
}
#else
const ContextValue<QString> apiVersion{QStringLiteral("3")};
#endif

Json noApiClientAnswer() {
    return Json{{"error",
                 {{"reason", "unavailable"}, {"message", "no API client"}, {"error_code", "9500"}}}};
}

QCoro::Task<> writeSecureEntry(QString key, QString value) {
    const bool written = co_await secureStoreWrite(key, value);
    if (!written) {
        configPortsLog.warning(QStringLiteral("the encrypted entry %1 was not written").arg(key));
    }
}

QCoro::Task<> writePreference(QString key, QString value) {
    auto* store = readyPreferenceStore();
    if (!store) co_return;
    co_await store->setPreference(std::move(key), std::move(value));
}

}  // namespace

QString ConfigPorts::appVersion() const {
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
    if (!store) return std::nullopt;
    return store->getPreferenceString(key);
}

void ConfigPorts::setPreferenceString(const QString& key, const QString& value) {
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
    return true;
}

void ConfigPorts::forceLogout(const QString& message) {
    const auto& handler = configPortHooks().forceLogout;
    if (!handler) {
        configPortsLog.warning(QStringLiteral("no forced sign-out is set up"));
        return;
    }
    handler(message);
}

#ifdef KESTRO_HAS_SERVICE_ROAD

bool ConfigPorts::validHost() const {
    return service::validHost();
}

bool ConfigPorts::isKnownApiHost(const QString& host) const {
    const auto sameHost = [&host](const QString& address) {
        return QUrl(address).host().compare(host, Qt::CaseInsensitive) == 0;
    };
    if (sameHost(service::chosenHost())) return true;
    const auto& state = service::hostState();
    for (const QString& address : state.currentHostList.value_or(state.storedHostList)) {
        if (sameHost(address)) return true;
    }
    for (const auto& [address, record] : state.probeRecords) {
        if (sameHost(address)) return true;
    }
    return false;
}

QString ConfigPorts::serverApiVersion() const {
    return service::serverApiVersion.get();
}

void ConfigPorts::setServerApiVersion(const QString& version) {
    service::serverApiVersion.set(version);
    service::hostState().chosenHostKind = service::hostKind(service::chosenHost());
}

bool ConfigPorts::needsRefresh(const FreshnessQuery& query) const {
    auto* client = apiClient();
    if (!client) return true;
    service::RefreshOptions options;
    options.useServerMark = query.useServerMark;
    options.freshWithoutMark = query.freshWithoutMark;
    options.maxAge = query.maxAge;
    if (!query.language.isEmpty()) options.language = query.language;
    return service::needsRefresh(*client, query.key, options);
}

void ConfigPorts::markFetched(const QString& key, const QString& language, bool reset) {
    auto* client = apiClient();
    if (!client) return;
    service::MarkOptions options;
    options.reset = reset;
    if (!language.isEmpty()) options.language = language;
    service::markFetched(*client, key, options);
}

void ConfigPorts::setInFlight(const QString& key, bool running) {
    if (auto* client = apiClient()) service::setInFlight(*client, key, running);
}

void ConfigPorts::mergeLastModified(const Json& marks, bool clear) {
    if (auto* client = apiClient()) service::mergeLastModified(*client, marks, clear);
}

std::optional<QDateTime> ConfigPorts::fetchedAt(const QString& key, const QString& language) const {
    auto* client = apiClient();
    if (!client) return std::nullopt;
    const auto& fetched = client->freshness().fetchedAt;
    const auto table = fetched.constFind(language);
    if (table == fetched.cend() || !table->contains(key)) return std::nullopt;
    return table->value(key);
}

void ConfigPorts::setConfigRefresher(std::function<void()> refresher) {
    if (auto* client = apiClient()) client->setConfigRefresher(std::move(refresher));
}

QCoro::Task<Json> ConfigPorts::apiRequest(ConfigApiCall call) {
    auto* client = apiClient();
    if (!client) co_return noApiClientAnswer();
    service::RequestOptions options;
    options.params = call.params;
    options.timeout = call.timeLimit;
    QString path;
    if (call.host.isEmpty()) {
        path = service::choosePath(call.restPath, call.legacyPath);
    } else {
        // A given host decides the path by its own kind and stands in front of it.
        path = call.host + service::choosePath(call.restPath, call.legacyPath,
                                               service::hostKind(call.host));
        options.useCustomBase = true;
        options.customBase = call.host;
    }
    auto answer = co_await service::apiRequest(*client, std::move(path), std::move(options));
    co_return answer;
}

#else

// Without the service road no host has answered, nothing is recorded and every request
// fails as unreachable.
bool ConfigPorts::validHost() const {
    return false;
}

bool ConfigPorts::isKnownApiHost(const QString&) const {
    return false;
}

QString ConfigPorts::serverApiVersion() const {
    return apiVersion.get();
}

void ConfigPorts::setServerApiVersion(const QString& version) {
    apiVersion.set(version);
}

bool ConfigPorts::needsRefresh(const FreshnessQuery&) const {
    return true;
}

void ConfigPorts::markFetched(const QString&, const QString&, bool) {}

void ConfigPorts::setInFlight(const QString&, bool) {}

void ConfigPorts::mergeLastModified(const Json&, bool) {}

std::optional<QDateTime> ConfigPorts::fetchedAt(const QString&, const QString&) const {
    return std::nullopt;
}

void ConfigPorts::setConfigRefresher(std::function<void()>) {}

QCoro::Task<Json> ConfigPorts::apiRequest(ConfigApiCall) {
    co_return noApiClientAnswer();
}

#endif

bool ConfigPorts::hasDefaultEventParameter(const QString& key) const {
    const auto* analytics = services().find<AnalyticsService>();
    return analytics && analytics->defaultParameters().contains(toStd(key));
}

void ConfigPorts::setDefaultEventParameter(const QString& key, const Json& value) {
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
    const auto* analytics = services().find<AnalyticsService>();
    return analytics && analytics->hasBackend();
}

ConfigPortHooks& configPortHooks() { return configPortHookSlot.ref(); }

ConfigPorts& configPorts() {
    auto& held = installedPorts.ref();
    if (!held) held = std::make_shared<ConfigPorts>();
    return *held;
}

void setConfigPorts(std::shared_ptr<ConfigPorts> ports) {
    installedPorts.set(std::move(ports));
}

}  // namespace kestro::core
