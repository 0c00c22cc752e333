#pragma once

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

// What the remote configuration and the translator take from the stores, the app identity,
// analytics, the signed-in user and the service road. Those services plug in here when they
// are registered (the default answers with built-in values and an unreachable server);
// tests install a fake. Kept in one place so the wiring is a change of this one class.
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

// What the default ports hand to the subsystems above the core; the composition root sets
// them.
struct ConfigPortHooks {
    // The account's forced sign-out after the server refused the token.
    std::function<void(const QString& message)> forceLogout;
};
[[nodiscard]] ConfigPortHooks& configPortHooks();

// The ports of the calling execution context.
[[nodiscard]] ConfigPorts& configPorts();
void setConfigPorts(std::shared_ptr<ConfigPorts> ports);

}  // namespace kestro::core
