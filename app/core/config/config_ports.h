#pragma once

#include "app/core/base/hook.h"
#include "app/core/base/json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kestro::core {

// One request of the configuration or translation loaders: the REST path, the legacy path
// and the parameters; the road picks the path by the server's API version.
struct ConfigApiCall {
    QString restPath;
    QString legacyPath;
    Json params = Json::object();
    QString host;  // empty: the chosen host
    std::optional<std::chrono::milliseconds> timeLimit;
};

// The freshness question asked before a fetch.
struct FreshnessQuery {
    QString key;
    QString language;
    bool useServerMark = true;
    bool freshWithoutMark = true;
    std::optional<std::chrono::milliseconds> maxAge;
};

// The answer of a request that found no way to the servers.
[[nodiscard]] Json unreachableConfigAnswer();

// What the ports reach above the configuration: the service road's host state, freshness
// marks and requests, and the account's forced sign-out. The composition root sets them;
// until then no host has answered, nothing is recorded and every request fails as
// unreachable.
struct ConfigPortHooks {
    std::function<bool()> validHost = unsetHook("ConfigPortHooks.validHost", [] { return false; });
    std::function<bool(const QString& host)> isKnownApiHost =
        unsetHook("ConfigPortHooks.isKnownApiHost", [](const QString&) { return false; });
    std::function<QString()> serverApiVersion =
        unsetHook("ConfigPortHooks.serverApiVersion", [] { return QStringLiteral("3"); });
    std::function<void(const QString& version)> setServerApiVersion =
        unsetHook("ConfigPortHooks.setServerApiVersion", [](const QString&) {});
    std::function<bool(const FreshnessQuery& query)> needsRefresh =
        unsetHook("ConfigPortHooks.needsRefresh", [](const FreshnessQuery&) { return true; });
    std::function<void(const QString& key, const QString& language, bool reset)> markFetched =
        unsetHook("ConfigPortHooks.markFetched", [](const QString&, const QString&, bool) {});
    std::function<void(const QString& key, bool running)> setInFlight =
        unsetHook("ConfigPortHooks.setInFlight", [](const QString&, bool) {});
    std::function<void(const Json& marks, bool clear)> mergeLastModified =
        unsetHook("ConfigPortHooks.mergeLastModified", [](const Json&, bool) {});
    std::function<std::optional<QDateTime>(const QString& key, const QString& language)> fetchedAt =
        unsetHook("ConfigPortHooks.fetchedAt",
                  [](const QString&, const QString&) -> std::optional<QDateTime> {
                      return std::nullopt;
                  });
    std::function<void(std::function<void()> refresher)> setConfigRefresher =
        unsetHook("ConfigPortHooks.setConfigRefresher", [](std::function<void()>) {});
    std::function<QCoro::Task<Json>(ConfigApiCall call)> apiRequest =
        unsetHook("ConfigPortHooks.apiRequest",
                  [](ConfigApiCall) -> QCoro::Task<Json> { co_return unreachableConfigAnswer(); });
    // Signs the user out after the server refused the token, without a server call.
    std::function<void(const QString& message)> forceLogout =
        unsetHook("ConfigPortHooks.forceLogout", [](const QString&) {});

    // Every hook by name, for the wiring check.
    template <typename Visit>
    static constexpr void forEachHook(Visit&& visit) {
        visit("validHost", &ConfigPortHooks::validHost);
        visit("isKnownApiHost", &ConfigPortHooks::isKnownApiHost);
        visit("serverApiVersion", &ConfigPortHooks::serverApiVersion);
        visit("setServerApiVersion", &ConfigPortHooks::setServerApiVersion);
        visit("needsRefresh", &ConfigPortHooks::needsRefresh);
        visit("markFetched", &ConfigPortHooks::markFetched);
        visit("setInFlight", &ConfigPortHooks::setInFlight);
        visit("mergeLastModified", &ConfigPortHooks::mergeLastModified);
        visit("fetchedAt", &ConfigPortHooks::fetchedAt);
        visit("setConfigRefresher", &ConfigPortHooks::setConfigRefresher);
        visit("apiRequest", &ConfigPortHooks::apiRequest);
        visit("forceLogout", &ConfigPortHooks::forceLogout);
    }
};
static_assert(listsEveryHook<ConfigPortHooks>());

// The hooks of the calling execution context.
[[nodiscard]] ConfigPortHooks& configPortHooks();

// What the remote configuration and the translator take from the stores, the app identity,
// analytics, the signed-in user and the service road. The stores, identity and analytics
// lie below and are read directly; the service road and the sign-out are reached through
// ConfigPortHooks. Tests install a fake.
class ConfigPorts {
public:
    virtual ~ConfigPorts() = default;

    // App identity and device facts.
    [[nodiscard]] virtual QString appVersion() const;
    [[nodiscard]] virtual QString appBuildNumber() const;
    [[nodiscard]] virtual QString bundleIdentifier() const;
    [[nodiscard]] virtual QString distributionChannel() const;
    [[nodiscard]] virtual QString distributionSource() const;
    [[nodiscard]] virtual QString brandKey() const;
    [[nodiscard]] virtual QString deviceId() const;
    [[nodiscard]] virtual QString osVersionText() const;

    // Preferences (text values only are needed here).
    [[nodiscard]] virtual std::optional<QString> preferenceString(const QString& key) const;
    virtual void setPreferenceString(const QString& key, const QString& value);

    // Encrypted entries.
    virtual void secureStoreWrite(const QString& key, const QString& value);
    virtual QCoro::Task<std::optional<Json>> secureStoreReadJson(QString key);

    // The signed-in user's record ("token", "name", "uid"); an empty object when signed out.
    [[nodiscard]] virtual Json userRecord() const;
    // The interface's context while the application is the active one; never a background
    // run.
    [[nodiscard]] virtual bool appInForeground() const;
    // Signs the user out after the server refused the token, without a server call.
    virtual void forceLogout(const QString& message);

    // Host state.
    [[nodiscard]] virtual bool validHost() const;
    // Whether `host` is the chosen API host or one of the known host lists and probe records.
    [[nodiscard]] virtual bool isKnownApiHost(const QString& host) const;
    // The server's API version ("3" by default, "1" the legacy API), an input of the host
    // kind; setting it computes the chosen host's kind again.
    [[nodiscard]] virtual QString serverApiVersion() const;
    virtual void setServerApiVersion(const QString& version);

    // Freshness marks of the API client.
    [[nodiscard]] virtual bool needsRefresh(const FreshnessQuery& query) const;
    virtual void markFetched(const QString& key, const QString& language, bool reset = false);
    virtual void setInFlight(const QString& key, bool running);
    virtual void mergeLastModified(const Json& marks, bool clear);
    [[nodiscard]] virtual std::optional<QDateTime> fetchedAt(const QString& key,
                                                             const QString& language) const;

    // What the API client runs when an answer's marks show the configuration is stale.
    virtual void setConfigRefresher(std::function<void()> refresher);

    // The result map of one API request (success carries "data", failure "error").
    virtual QCoro::Task<Json> apiRequest(ConfigApiCall call);

    // Analytics.
    [[nodiscard]] virtual bool hasDefaultEventParameter(const QString& key) const;
    virtual void setDefaultEventParameter(const QString& key, const Json& value);
    virtual void logAnalyticsEvent(const QString& name, const Json& parameters);
    // False when no analytics back-end is present.
    virtual bool setAnalyticsSessionTimeout(int minutes);
};

// The ports of the calling execution context.
[[nodiscard]] ConfigPorts& configPorts();
void setConfigPorts(std::shared_ptr<ConfigPorts> ports);

}  // namespace kestro::core
