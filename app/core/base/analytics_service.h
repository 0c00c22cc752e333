#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestro::core {

// The settings of the cloud project for one shipped bundle identifier.
struct CloudAppOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString storageBucket;
    QString bundleId;
};

// The row for `bundleId`, none for a build the cloud project does not know.
[[nodiscard]] std::optional<CloudAppOptions> cloudAppOptions(const QString& bundleId);

// The cloud analytics client. It may throw; the service drops every failure.
class AnalyticsBackend {
public:
    virtual ~AnalyticsBackend() = default;
    virtual void logEvent(const QString& name, const std::optional<Json>& parameters) = 0;
    virtual void setDefaultEventParameters(const Json& parameters) = 0;
    virtual void setUserProperty(const QString& name, const std::optional<QString>& value) = 0;
    virtual void setUserId(const std::optional<QString>& id) = 0;
};

// Writes what would go to the cloud to the debug log, secrets masked.
class DebugLogAnalyticsBackend : public AnalyticsBackend {
public:
    void logEvent(const QString& name, const std::optional<Json>& parameters) override;
    void setDefaultEventParameters(const Json& parameters) override;
    void setUserProperty(const QString& name, const std::optional<QString>& value) override;
    void setUserId(const std::optional<QString>& id) override;
};

// Keeps every call, for tests.
class RecordingAnalyticsBackend : public AnalyticsBackend {
public:
    struct Event {
        QString name;
        std::optional<Json> parameters;
    };
    struct Log {
        std::vector<Event> events;
        std::vector<Json> defaults;
        std::vector<std::pair<QString, std::optional<QString>>> userProperties;
        std::vector<std::optional<QString>> userIds;
    };
    explicit RecordingAnalyticsBackend(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void logEvent(const QString& name, const std::optional<Json>& parameters) override;
    void setDefaultEventParameters(const Json& parameters) override;
    void setUserProperty(const QString& name, const std::optional<QString>& value) override;
    void setUserId(const std::optional<QString>& id) override;

private:
    std::shared_ptr<Log> log_;
};

// Cleans parameters in place: booleans become 1 or 0; unless `asDefaults`, values that are
// neither texts nor numbers become their text form (null the text "null"); texts longer
// than 100 UTF-16 units are cut to 100, one less where a surrogate pair would be split.
// Gives the cleaned map for events, none for defaults (the caller keeps using its map).
std::optional<Json> sanitizeEventParameters(Json& parameters, bool asDefaults = false);
[[nodiscard]] QString cutToUtf16Units(const QString& text, int limit);

// The one door to the cloud analytics. Without a back-end every call only keeps the local
// maps. Nothing here throws or logs a failure.
class AnalyticsService {
public:
    explicit AnalyticsService(std::unique_ptr<AnalyticsBackend> backend);

    // The registry's factory: the cloud app of `bundleIdentifier` once per execution
    // context, the back-end over it, and the user property "type" set to none.
    static QCoro::Task<std::unique_ptr<AnalyticsService>> create();

    void logAnalyticsEvent(const QString& name, Json parameters = nullptr);
    void setDefaultEventParameters(Json parameters);
    void setAnalyticsUserProperty(const QString& name, const std::optional<QString>& value);
    void setAnalyticsUserId(const std::optional<QString>& id);

    // Publishes one global property: nothing when the key is held with the same value;
    // otherwise as a default parameter and, with `alsoLogAttribute`, a log attribute.
    void publishGlobalProperty(const std::string& key, const Json& value,
                               bool alsoLogAttribute = true);

    [[nodiscard]] bool hasBackend() const { return backend_ != nullptr; }
    [[nodiscard]] const Json& defaultParameters() const { return defaults_; }
    [[nodiscard]] const Json& userProperties() const { return userProperties_; }

private:
    std::unique_ptr<AnalyticsBackend> backend_;
    Json defaults_ = Json::object();
    Json userProperties_ = Json::object();
};

// How this context makes the back-end for a cloud app; a test installs a recorder.
using AnalyticsBackendMaker =
    std::function<std::unique_ptr<AnalyticsBackend>(const CloudAppOptions&)>;
void setAnalyticsBackendMaker(AnalyticsBackendMaker make);

// Logs `name` through this context's registered analytics service; nothing before it exists.
void logRegisteredAnalyticsEvent(const QString& name);

}  // namespace kestro::core
