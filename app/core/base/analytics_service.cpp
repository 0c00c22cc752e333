/*
 * Passes analytics events, default parameters and user properties to a cloud back-end, which
 * create() makes only when the running bundle identifier has a row in the project table. Event and
 * default parameters are first cleaned by sanitizeEventParameters; defaults and user properties
 * are then merged into the service's own maps before the back-end gets them, so a failing or
 * absent back-end does not lose them. publishGlobalProperty reads the held defaults and the
 * context's log attributes back to skip repeats. The back-end maker has to be installed before
 * create() runs, because create() is where it is read.
 */
#include "app/core/base/analytics_service.h"

#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/secret_masking.h"
#include "app/core/base/service_registry.h"

namespace kestro::core {

namespace {

const Logger analyticsServiceLog("AnalyticsService");

// Counted in UTF-16 units, as QString::size() counts, so a character stored as a surrogate pair
// uses two of them.
constexpr int kTextLimit = 100;

const ContextValue<bool> cloudAppInitialised{false};
const ContextValue<AnalyticsBackendMaker> backendMaker{};

// Placeholders of our own cloud project; a deployment replaces them with its real values.
CloudAppOptions row(const char* bundleId, const char* project, const char* sender,
                    const char* appHex) {
    // The values fill CloudAppOptions by position. All its fields are QString, so a swapped pair
    // would still compile; keep this order equal to the declaration. The first row's app id
    // becomes "1:100000000001:ios:0123456789abcdef012345".
    return CloudAppOptions{
        QStringLiteral("KSTR") + QStringLiteral("x").repeated(35),
        QStringLiteral("1:%1:ios:%2").arg(QLatin1String(sender), QLatin1String(appHex)),
        QLatin1String(sender),
        QLatin1String(project),
        QLatin1String(project) + QStringLiteral(".storage.example"),
        QLatin1String(bundleId)};
}

QString optionalText(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("(none)");
}

}  // namespace

// The table is built on the first call and then shared; the caller gets a copy of the row. An
// empty id, which bundleIdentifier() gives before the package information is ready, matches no
// row.
std::optional<CloudAppOptions> cloudAppOptions(const QString& bundleId) {
    static const std::vector<CloudAppOptions> table = {
        row("com.quorvane.macos", "kestro-desktop", "100000000001", "0123456789abcdef012345"),
        row("net.oxlet.appstore", "kestro-oxlet", "100000000002", "1123456789abcdef012345"),
        row("com.nettlewick.appstore", "kestro-nettlewick", "100000000003",
            "2123456789abcdef012345"),
    };
    for (const auto& options : table) {
        if (options.bundleId == bundleId) return options;
    }
    return std::nullopt;
}

void DebugLogAnalyticsBackend::logEvent(const QString& name,
                                        const std::optional<Json>& parameters) {
    // Both texts go into one arg() call, so a "%1" or "%2" inside the event name or the JSON is
    // not taken for a placeholder.
    analyticsServiceLog.debug(
        QStringLiteral("event %1 %2")
            .arg(name, parameters ? dumpJson(maskSecrets(*parameters)) : QString()));
}

void DebugLogAnalyticsBackend::setDefaultEventParameters(const Json& parameters) {
    analyticsServiceLog.debug(QStringLiteral("defaults %1").arg(dumpJson(maskSecrets(parameters))));
}

void DebugLogAnalyticsBackend::setUserProperty(const QString& name,
                                               const std::optional<QString>& value) {
    analyticsServiceLog.debug(
        QStringLiteral("user property %1 = %2").arg(name, optionalText(value)));
}

void DebugLogAnalyticsBackend::setUserId(const std::optional<QString>& id) {
    analyticsServiceLog.debug(QStringLiteral("user id %1").arg(optionalText(id)));
}

void RecordingAnalyticsBackend::logEvent(const QString& name,
                                         const std::optional<Json>& parameters) {
    // The log is shared with whoever built the recorder, so it stays readable after the service
    // that owns this back-end is gone.
    log_->events.push_back({name, parameters});
}

void RecordingAnalyticsBackend::setDefaultEventParameters(const Json& parameters) {
    log_->defaults.push_back(parameters);
}

void RecordingAnalyticsBackend::setUserProperty(const QString& name,
                                                const std::optional<QString>& value) {
    log_->userProperties.emplace_back(name, value);
}

void RecordingAnalyticsBackend::setUserId(const std::optional<QString>& id) {
    log_->userIds.push_back(id);
}

QString cutToUtf16Units(const QString& text, int limit) {
    if (text.size() <= limit) return text;
    int end = limit;
    // With limit 3, a text of "ab" and one surrogate pair has 4 units; unit 2 is the high half, so
    // end drops to 2 and "ab" is left.
    if (end > 0 && text.at(end - 1).isHighSurrogate()) --end;  // never half a pair
    return text.left(end);
}

// Values are replaced through references while the loop runs, but no key is added or removed, so
// the iteration stays valid. After an exception the map may be only partly cleaned.
std::optional<Json> sanitizeEventParameters(Json& parameters, bool asDefaults) {
    try {
        if (!parameters.is_object()) return std::nullopt;
        for (auto& [key, value] : parameters.items()) {
            // Booleans are handled first because Json does not count them as numbers: in an event,
            // true would otherwise reach the next branch and become the text "true". For defaults,
            // nested values and nulls pass unchanged.
            if (value.is_boolean()) {
                value = value.get<bool>() ? 1 : 0;
            } else if (!asDefaults && !value.is_string() && !value.is_number()) {
                value = toStd(dumpJson(value));
            }
            // A separate test, not an else, so that text made just above is cut too: an array that
            // dumps to 250 units ends up with 100.
            if (value.is_string()) {
                const QString text = fromStd(value.get<std::string>());
                if (text.size() > kTextLimit) value = toStd(cutToUtf16Units(text, kTextLimit));
            }
        }
        if (asDefaults) return std::nullopt;
        return parameters;
    } catch (...) {
        return std::nullopt;
    }
}

AnalyticsService::AnalyticsService(std::unique_ptr<AnalyticsBackend> backend)
    : backend_(std::move(backend)) {}

QCoro::Task<std::unique_ptr<AnalyticsService>> AnalyticsService::create() {
    const auto options = cloudAppOptions(bundleIdentifier());
    if (options && !cloudAppInitialised.get()) cloudAppInitialised.set(true);
    std::unique_ptr<AnalyticsBackend> backend;
    // Without a row the service is still made, just with no back-end. A maker that throws leads to
    // the same state.
    if (options && cloudAppInitialised.get()) {
        try {
            const auto& make = backendMaker.ref();
            backend = make ? make(*options) : std::make_unique<DebugLogAnalyticsBackend>();
        } catch (...) {
            backend.reset();
        }
    }
    auto service = std::make_unique<AnalyticsService>(std::move(backend));
    // Leaves a null under "type" in the local map even when there is no back-end.
    service->setAnalyticsUserProperty(QStringLiteral("type"), std::nullopt);
    co_return service;
}

void AnalyticsService::logAnalyticsEvent(const QString& name, Json parameters) {
    // Events have no local map, so without a back-end they are dropped here.
    if (!backend_) return;
    try {
        std::optional<Json> cleaned;
        // The default argument is null, not an object, so such an event is sent with no parameters
        // at all.
        if (parameters.is_object()) cleaned = sanitizeEventParameters(parameters);
        backend_->logEvent(name, cleaned);
    } catch (...) {
    }
}

void AnalyticsService::setDefaultEventParameters(Json parameters) {
    try {
        // The result is ignored on purpose: for defaults it is none, and the cleaned values are in
        // parameters itself.
        sanitizeEventParameters(parameters, true);
        if (!parameters.is_object()) return;
        // Merges key by key, so defaults set earlier under other keys stay. The back-end receives
        // just the new entries, not the merged map.
        for (const auto& [key, value] : parameters.items()) defaults_[key] = value;
        if (backend_) backend_->setDefaultEventParameters(parameters);
    } catch (...) {
    }
}

void AnalyticsService::setAnalyticsUserProperty(const QString& name,
                                                const std::optional<QString>& value) {
    try {
        // A null entry records that the property was set to none, which differs from a key that
        // was never set.
        userProperties_[toStd(name)] = value ? Json(toStd(*value)) : Json(nullptr);
        if (backend_) backend_->setUserProperty(name, value);
    } catch (...) {
    }
}

void AnalyticsService::setAnalyticsUserId(const std::optional<QString>& id) {
    try {
        userProperties_["uid"] = id ? Json(toStd(*id)) : Json(nullptr);
        if (backend_) backend_->setUserId(id);
    } catch (...) {
    }
}

// The default parameter and the log attribute are checked separately; if either differs from what
// is held, both are published again.
void AnalyticsService::publishGlobalProperty(const std::string& key, const Json& value,
                                             bool alsoLogAttribute) {
    Json cleaned{{key, value}};
    // Comparing the raw value would miss repeats: true is held as 1, and Json does not treat the
    // two as equal.
    sanitizeEventParameters(cleaned, true);  // the held copy is the cleaned one
    const auto held = defaults_.find(key);
    if (held != defaults_.end() && *held == cleaned[key]) {
        if (!alsoLogAttribute) return;
        const Json attributes = logAttributes();
        const auto attribute = attributes.find(key);
        // Log attributes keep the value as given, so this comparison uses the uncleaned one.
        if (attribute != attributes.end() && *attribute == value) return;
    }
    setDefaultEventParameters(Json{{key, value}});
    if (alsoLogAttribute) mergeLogAttributes(Json{{key, value}});
}

// An empty function brings back the debug-log back-end for later create() calls; a service that
// already exists keeps its own.
void setAnalyticsBackendMaker(AnalyticsBackendMaker make) { backendMaker.set(std::move(make)); }

void logRegisteredAnalyticsEvent(const QString& name) {
    if (auto* analytics = services().find<AnalyticsService>()) analytics->logAnalyticsEvent(name);
}

}  // namespace kestro::core
