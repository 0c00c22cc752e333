#pragma once

#include "app/core/base/json.h"
#include "app/core/base/result.h"
#include "app/core/config/remote_config_steps.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QTimer;

namespace kestro::core {

struct RemoteConfigLimits {  // tests pass shorter ones
    std::chrono::milliseconds refreshCheck = std::chrono::seconds(60);
    // Bounds the wait for the notification scheduling when no time limit is given.
    std::chrono::milliseconds notificationWait = std::chrono::seconds(30);
};

// The one-tap split rules offered before the server sends its own list.
[[nodiscard]] Json defaultPopularSites();

// The server's configuration as the client keeps it, one per execution context.
struct RemoteConfig {
    // The values of the last applied answer as texts (a null value stays null), in the
    // server's order, plus "currentLang".
    Json values = Json::object();
    // The last fetched answer per language.
    Json remoteConfigCache = Json::object();
    // The answer's update block plus "isUpdating".
    Json updateInfo = Json::object();
    bool appReviewMode = false;
    Json routingModes = Json{{"split_app", false}, {"split_domain", "fixed"}};
    bool nodeRegionMasked = false;
    QString anonymousStartPage;
    QString officialWebDomain;
    QString chatClientId;
    int popupDisplayLimit = 3;
    Json popularSites = defaultPopularSites();
    int refreshIntervalMinutes = 0;
    std::shared_ptr<QTimer> refreshTimer;
    RemoteConfigLimits limits;

    // The configuration of the calling execution context.
    static RemoteConfig& current();

    [[nodiscard]] bool contains(std::string_view key) const;
    // The value's text; none when the key is absent or its value is null.
    [[nodiscard]] std::optional<QString> value(std::string_view key) const;
    [[nodiscard]] QString text(std::string_view key, const QString& fallback = {}) const;
};

// Readers of configuration values.
[[nodiscard]] bool isTruthyConfigValue(const Json& value);
[[nodiscard]] bool isTruthyConfigValue(const std::optional<QString>& value);
// Whether reports of the remote-log event `name` are wanted: its switch in
// `remoteLogEventSwitches`, read with `isTruthyConfigValue`; an event without one counts as on.
[[nodiscard]] bool remoteLogEventOn(std::string_view name);
[[nodiscard]] double remoteConfigNumber(std::string_view key, double fallback);
[[nodiscard]] bool isRemoteFeatureEnabled(std::string_view key);
[[nodiscard]] bool isConfigOnForCountry(std::string_view key);
[[nodiscard]] bool matchesVersionRule(const QString& ruleKey, const Json& feature);
// Negative, 0 or positive; none when a part is not an integer.
[[nodiscard]] std::optional<int> compareVersions(const QString& a, const QString& b);
[[nodiscard]] bool matchesWildcard(const QString& pattern, const QString& text);
[[nodiscard]] Json decodeJsonIfObject(const Json& value);

// The text form a configuration value is held in.
[[nodiscard]] Json configValueText(const Json& value);

// Replaces the values with those of `answer` ("config", else "const"."kv").
void extractConfigValues(const Json& answer, const QString& language = {});

struct ApplyConfigOptions {
    QString language;  // empty: the current one
    bool waitForNotifications = false;
    OptionalLimit timeLimit;
};
// Applies an answer in its fixed order. An error of an unguarded step ends the apply.
QCoro::Task<Result<void>> applyRemoteConfig(Json answer, ApplyConfigOptions options = {});

struct FetchConfigOptions {
    bool byServerMark = false;
    OptionalLimit maxAge;
    bool reapplyCached = false;
    QString host;
    // On a failed request use the stored answer: always, never, or (none) while no host
    // has answered.
    std::optional<bool> fallBackToStored;
    QString state;
    OptionalLimit timeLimit;
    bool waitForNotifications = false;
};
// Fetches and applies the configuration when due; none on success or when nothing was due.
QCoro::Task<std::optional<Error>> fetchRemoteConfig(FetchConfigOptions options = {});

struct ServerConfigRequest {
    QString host;
    std::optional<bool> fallBackToStored;
    QString state;
    OptionalLimit timeLimit;
    QString userToken;
};
QCoro::Task<Result<Json>> fetchServerConfig(ServerConfigRequest request);

void updateConfigInterval();
void startConfigRefreshTimer();

}  // namespace kestro::core
