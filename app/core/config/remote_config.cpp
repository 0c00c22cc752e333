/*
 * Turns a server answer into the settings of the calling execution context and keeps them fresh.
 * fetchRemoteConfig asks the ports whether a fetch is due, fetchServerConfig gets the answer or a
 * stored copy, and applyRemoteConfig replaces the values first, then derives flags and runs the
 * registered steps. Late in the apply, updateConfigInterval restarts the timer if the period
 * changed, and that timer leads back to fetchRemoteConfig. The shared state is the context's
 * RemoteConfig, so readers such as isRemoteFeatureEnabled see only what was applied in the context
 * they run in.
 */
#include "app/core/config/remote_config.h"

#include "app/core/base/app_log.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/remote_log_service.h"
#include "app/core/config/config_ports.h"
#include "app/core/base/language_values.h"
#include "app/core/config/translator.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

namespace kestro::core {

Json defaultPopularSites() {
    auto site = [](const char* name, std::initializer_list<const char*> domains) {
        Json aliases = Json::array();
        for (const char* domain : domains) aliases.push_back(domain);
        // No logo is set here; applyPopularSites reads a missing one as an empty text.
        return Json{{"name", name}, {"aliasURL", aliases}, {"matchType", "contains"}};
    };
    return Json::array({site("Google", {"google.com", "google.ca", "gstatic.com"}),
                        site("YouTube", {"youtube.com", "ytimg.com"}),
                        site("Facebook", {"facebook.com", "fbcdn.net"})});
}

namespace {

const Logger remoteConfigLog("RemoteConfig");

const ContextValue<RemoteConfig> contextConfig{};

const QString kConfigKey = QStringLiteral("config");
const QString kStoredConfigEntry = QStringLiteral("serverConfig");
const QString kConfigRestPath = QStringLiteral("/api/v3/configurations");
const QString kConfigLegacyPath = QStringLiteral("/light/dispatch/v2?cmd=const");
const QString kNextConfigPreference = QStringLiteral("nextConfig");
constexpr int kDefaultIntervalMinutes = 15;
constexpr int kNextConfigLeadMinutes = 3;

// Returns a shared null when the object is not a map or lacks the key, so lookups can be chained
// without checks, as in member(member(answer, "const"), "kv"). A found value is a reference into
// the object, which must outlive it.
const Json& member(const Json& object, std::string_view key) {
    static const Json none;
    if (!object.is_object()) return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

// "1.2.10" passes, while "1.", ".5" and "1.x" do not, so a rule item never reaches compareVersions
// with an empty part.
bool isOnlyDigitsAndDots(const QString& item) {
    static const QRegularExpression version(QStringLiteral("^\\d+(\\.\\d+)*$"));
    return version.match(item).hasMatch();
}

// A configuration value holding JSON: the decoded value, none when it does not decode.
std::optional<Json> decodeConfigJson(std::string_view key, const char* whenAbsent) {
    // An absent or null value is replaced by the whenAbsent text before parsing, so callers see
    // none only when a text fails to decode.
    const auto text = RemoteConfig::current().value(key);
    auto parsed = parseJson(text.value_or(QString::fromLatin1(whenAbsent)));
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

// The first entry of a channel-pattern map whose key matches the distribution channel.
std::optional<Json> entryForChannel(const Json& patterns) {
    const QString channel = configPorts().distributionChannel();
    for (const auto& [pattern, value] : patterns.items()) {
        // The first match wins, so a "*" pattern placed early hides the more specific ones after
        // it.
        if (matchesWildcard(fromStd(pattern), channel)) return value;
    }
    return std::nullopt;
}

// Runs a step whose failure must not stop the apply.
template <typename Step>
void guarded(const char* name, Step step) {
    // Only std::exception is caught, and whatever the step wrote before it threw stays in place.
    try {
        step();
    } catch (const std::exception& error) {
        logDebug(QStringLiteral("applyRemoteConfig %1: %2").arg(QLatin1String(name),
                                                                 QString::fromUtf8(error.what())));
    }
}

// Replaces the list as a whole or not at all: the new one is built aside, and a single entry that
// is not a map drops the update. A missing key keeps the held list.
void applyPopularSites() {
    auto& config = RemoteConfig::current();
    if (!config.contains("split_routing_popular_sites")) return;
    auto decoded = decodeConfigJson("split_routing_popular_sites", "[]");
    if (!decoded || !decoded->is_array()) {
        logDebug(QStringLiteral("split_routing_popular_sites is not a list"));
        return;
    }
    Json sites = Json::array();
    for (auto& entry : *decoded) {
        if (!entry.is_object()) {
            logDebug(QStringLiteral("split_routing_popular_sites holds an entry that is not a map"));
            return;
        }
        // The logo comes from the held entry with the same name, or is empty; a logo sent in the
        // answer is overwritten.
        Json logo = "";
        for (const auto& old : config.popularSites) {
            if (old.is_object() && old.value("name", Json()) == entry.value("name", Json())) {
                logo = old.value("logo", Json(""));
                break;
            }
        }
        entry["logo"] = logo;
        sites.push_back(std::move(entry));
    }
    config.popularSites = std::move(sites);
}

// Each flag has its own guard, so a failure in one still lets the other be applied. When no
// pattern matches the channel, a flag keeps the value it had.
void applyChannelFlags() {
    auto& config = RemoteConfig::current();
    guarded("node_region_masking", [&] {
        const auto patterns = decodeConfigJson("node_region_masking", "{}");
        if (!patterns || !patterns->is_object()) return;
        if (const auto entry = entryForChannel(*patterns)) {
            config.nodeRegionMasked = isTruthyConfigValue(*entry);
        }
    });
    guarded("anonymous_start_page", [&] {
        const auto patterns = decodeConfigJson("anonymous_start_page", "{}");
        if (!patterns || !patterns->is_object()) return;
        if (const auto entry = entryForChannel(*patterns)) {
            // A matching pattern with a null value selects "login", unlike no match at all, which
            // changes nothing.
            config.anonymousStartPage =
                entry->is_null() ? QStringLiteral("login") : jsonText(*entry);
        }
    });
}

// These values are reset on every apply, unlike the channel flags: a key missing from the answer
// empties its text or puts the limit back to 3.
void applyPlainValues() {
    auto& config = RemoteConfig::current();
    config.officialWebDomain = config.text("official_web_domain");
    config.chatClientId = config.text("parlo_client_id");
    bool ok = false;
    const int limit = config.text("popup_display_limit").toInt(&ok);
    config.popupDisplayLimit = ok ? limit : 3;
}

void applySessionTimeout() {
    bool ok = false;
    const int minutes = RemoteConfig::current().text("session_timeout_duration").toInt(&ok);
    // An absent or non-integer value leaves the analytics timeout as it is.
    if (!ok) return;
    try {
        configPorts().setAnalyticsSessionTimeout(minutes);
    } catch (...) {
    }
}

// An empty step is skipped and a std::exception is only logged, so one failed start does not keep
// the next from running.
void startWithoutWaiting(const std::function<void()>& step) {
    if (!step) return;
    try {
        step();
    } catch (const std::exception& error) {
        remoteConfigLog.warning(
            QStringLiteral("a started step failed: %1").arg(QString::fromUtf8(error.what())));
    }
}

// The language is taken by value because this coroutine is spawned and can go on after the
// caller's string is gone.
QCoro::Task<> loadAdsThenNotify(QString language, OptionalLimit limit) {
    const auto& steps = remoteConfigSteps();
    if (!steps.loadAds) co_return;
    const bool loaded = co_await steps.loadAds(language, limit);
    // The ads may arrive after the notification that startScreenLoads sends, so listeners are told
    // once more.
    if (loaded) Translator::instance().notifyListeners();
}

// Step 15: the loads that only make sense while a screen is shown and a host answered.
void startScreenLoads(const QString& language, OptionalLimit limit) {
    const auto& steps = remoteConfigSteps();
    if (!steps.screenShown || !steps.screenShown() || !configPorts().validHost()) return;
    startWithoutWaiting(steps.refreshInAppMessages);
    spawnGuarded(Translator::instance().loadTranslationsAndPosterBackgrounds(language, limit));
    spawnGuarded(loadAdsThenNotify(language, limit));
    // The lambda is never an empty function, so startWithoutWaiting could not notice a missing
    // step; it has to be tested here.
    if (steps.refreshRegionNames) startWithoutWaiting([&] { steps.refreshRegionNames(language, limit); });
    if (steps.loadTours) startWithoutWaiting([&] { steps.loadTours(language, limit); });
    Translator::instance().notifyListeners();
}

QCoro::Task<> awaitNotifications(QCoro::Task<> scheduling, std::chrono::milliseconds limit) {
    const bool finished = co_await withTimeout(std::move(scheduling), limit);  // not in the if
    // Running out of time gives a warning only; the apply still succeeds.
    if (!finished) {
        remoteConfigLog.warning(QStringLiteral("notification scheduling did not finish in time"));
    }
}

// The task lives in this coroutine's frame, which keeps it alive until it is done.
QCoro::Task<> runDetached(QCoro::Task<> task) {
    co_await task;
}

// Runs an unguarded registered step; an exception becomes the apply's error.
template <typename Step>
std::optional<Error> unguarded(const char* name, const Step& step) {
    // A step that was not registered counts as a success.
    if (!step) return std::nullopt;
    try {
        step();
    } catch (const std::exception& error) {
        return Error{QStringLiteral("config_apply"),
                     QStringLiteral("%1: %2").arg(QLatin1String(name), QString::fromUtf8(error.what()))};
    }
    return std::nullopt;
}

}  // namespace

RemoteConfig& RemoteConfig::current() {
    return contextConfig.ref();
}

// Also true for a key held with null, for which value() gives none.
bool RemoteConfig::contains(std::string_view key) const {
    return values.contains(key);
}

std::optional<QString> RemoteConfig::value(std::string_view key) const {
    const Json& held = member(values, key);
    if (held.is_null()) return std::nullopt;
    return jsonText(held);
}

QString RemoteConfig::text(std::string_view key, const QString& fallback) const {
    // The fallback replaces an absent or null value only; an empty text under the key is returned
    // as it is.
    return value(key).value_or(fallback);
}

// The text form of a value: texts as they are, numbers and booleans as JSON writes them,
// maps and lists as compact JSON; null stays null.
Json configValueText(const Json& value) {
    if (value.is_null()) return nullptr;
    QString text = jsonText(value);
    // A line break written as the two characters backslash and n becomes a real one.
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    return toStd(text);
}

// Compares the lower-cased text form, so true, 1 and "ON" count as on, while "2" and " yes" do
// not.
bool isTruthyConfigValue(const Json& value) {
    if (value.is_null()) return false;
    static const QStringList truthy{QStringLiteral("true"), QStringLiteral("1"), QStringLiteral("on"),
                                    QStringLiteral("yes")};
    return truthy.contains(jsonText(value).toLower());
}

bool isTruthyConfigValue(const std::optional<QString>& value) {
    // Wrapped as a JSON string so that both overloads share one list of accepted words.
    return value && isTruthyConfigValue(Json(toStd(*value)));
}

bool remoteLogEventOn(std::string_view name) {
    const Json switches = remoteLogEventSwitches.get();
    if (!switches.is_object() || !switches.contains(name)) return true;
    return isTruthyConfigValue(switches[std::string(name)]);
}

// Text that is absent, not a number or not finite gives the fallback. A negative number is raised
// to 0 instead, so "-5" gives 0; the fallback itself is not limited.
double remoteConfigNumber(std::string_view key, double fallback) {
    const auto text = RemoteConfig::current().value(key);
    if (!text) return fallback;
    bool ok = false;
    const double number = text->toDouble(&ok);
    if (!ok || !std::isfinite(number)) return fallback;
    return number < 0 ? 0 : number;
}

// Parts are compared as integers from the left, and a missing part counts as 0: "1.10" is above
// "1.9" because 10 > 9, and "1.2" equals "1.2.0". The first difference decides, so a later
// unreadable part goes unnoticed: "2.x" against "1.0" gives 1. An empty text gives none.
std::optional<int> compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const auto length = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < length; ++i) {
        qlonglong x = 0;
        qlonglong y = 0;
        bool ok = true;
        if (i < left.size()) x = left[i].toLongLong(&ok);
        if (!ok) return std::nullopt;
        if (i < right.size()) y = right[i].toLongLong(&ok);
        if (!ok) return std::nullopt;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The rule is "all" or a list split by '|' in which one match is enough. With app version 2.1.0,
// ">2.0|1.9" holds because 2.1.0 is above 2.0, "2.1" holds as equal, and ">2.1" does not. Items
// with anything but digits and dots after the sign, such as ">=2.0", are skipped.
bool matchesVersionRule(const QString& ruleKey, const Json& feature) {
    const Json& rule = member(feature, toStd(ruleKey));
    if (!feature.is_object() || !feature.contains(toStd(ruleKey))) return false;
    const QString text = jsonText(rule).trimmed();
    if (text.isEmpty()) return false;
    if (text.compare(QStringLiteral("all"), Qt::CaseInsensitive) == 0) return true;
    const QString version = configPorts().appVersion();
    for (QString item : text.split(QLatin1Char('|'))) {
        item = item.trimmed();
        if (item.isEmpty()) continue;
        // Stays null for an item without a sign, which then asks for the exact version.
        QChar op;
        if (item.startsWith(QLatin1Char('>')) || item.startsWith(QLatin1Char('<'))) {
            op = item.front();
            item.remove(0, 1);
        }
        if (!isOnlyDigitsAndDots(item)) continue;
        const auto order = compareVersions(version, item);
        if (!order) return false;  // the app's own version does not read: the switch is off
        if ((op == QLatin1Char('>') && *order > 0) || (op == QLatin1Char('<') && *order < 0) ||
            (op.isNull() && *order == 0)) {
            return true;
        }
    }
    return false;
}

// The value must decode to a map with a truthy "status", and the version rule under at least one
// of the keys built below must match. With channel "store" and bundle "a.b" these are "store",
// "a.b", "store::a.b", "macos" and "macos::a.b". A rule that fails does not veto the others.
bool isRemoteFeatureEnabled(std::string_view key) {
    const auto feature = decodeConfigJson(key, "{}");
    if (!feature || !feature->is_object()) return false;
    if (!isTruthyConfigValue(member(*feature, "status"))) return false;
    const auto& ports = configPorts();
    const QString channel = ports.distributionChannel();
    const QString bundle = ports.bundleIdentifier();
    const QString platform = QStringLiteral("macos");
    const QString separator = QStringLiteral("::");
    for (const QString& rule :
         {channel, bundle, channel + separator + bundle, platform, platform + separator + bundle}) {
        if (matchesVersionRule(rule, *feature)) return true;
    }
    return false;
}

// Accepts a list of country codes or a plain switch: "US|CA" is on in those two countries, while
// "all" and "1" are on everywhere. Case is ignored, but pieces are compared whole, without
// trimming.
bool isConfigOnForCountry(std::string_view key) {
    const auto value = RemoteConfig::current().value(key);
    const QStringList pieces = value.value_or(QString()).toUpper().split(QLatin1Char('|'));
    if (pieces.contains(QStringLiteral("ALL")) || pieces.contains(countryInForce().toUpper())) {
        return true;
    }
    return isTruthyConfigValue(value);
}

// '*' stands for any run of characters, also an empty one, and '?' for exactly one; case counts
// and the whole text must match. With "a*c" and "abcbc" the star first takes "b" and 'c' fits at
// index 2, but text is left over, so the star grows to "bcb" and the last 'c' completes the match.
bool matchesWildcard(const QString& pattern, const QString& text) {
    // Left to right; on a mismatch after a '*', that star takes one more character and the
    // match goes on from there.
    const auto characterLength = [&text](qsizetype at) -> qsizetype {
        // A surrogate pair is one character in two QChars, so '?' and a growing star must step
        // over both halves.
        return at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate()
                   ? 2
                   : 1;
    };
    qsizetype p = 0;
    qsizetype t = 0;
    qsizetype star = -1;
    qsizetype starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            star = p++;
            starText = t;
        } else if (p < pattern.size() && pattern[p] == QLatin1Char('?')) {
            ++p;
            t += characterLength(t);
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star >= 0) {
            p = star + 1;
            starText += characterLength(starText);
            t = starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*')) ++p;
    // Trailing stars match an empty rest; anything else left in the pattern means the text ended
    // too early.
    return p == pattern.size();
}

// Only a string whose very first character is '{' is decoded. When decoding fails the original
// value comes back, so the caller has no error to handle.
Json decodeJsonIfObject(const Json& value) {
    if (!value.is_string()) return value;
    const QString text = fromStd(value.get<std::string>());
    if (!text.startsWith(QLatin1Char('{'))) return value;
    if (auto decoded = parseJsonObject(text.toUtf8())) return std::move(*decoded);
    return value;
}

// The new map is built aside and replaces the old one whole, so keys absent from this answer
// disappear. An answer with neither block leaves only "currentLang".
void extractConfigValues(const Json& answer, const QString& language) {
    const Json* source = nullptr;
    if (answer.is_object() && answer.contains("config")) {
        // A "config" key wins even when it does not hold a map; the legacy block is then not
        // tried.
        source = &answer["config"];
    } else if (const Json& legacy = member(member(answer, "const"), "kv"); !legacy.is_null()) {
        source = &legacy;
    }
    Json values = Json::object();
    if (source && source->is_object()) {
        for (const auto& [key, value] : source->items()) values[key] = configValueText(value);
    }
    // Written last so that a server value under the same key can't replace it.
    values["currentLang"] = toStd(language.isEmpty() ? currentLanguage.get() : language);
    RemoteConfig::current().values = std::move(values);
}

// The values are extracted first because the flags and readers after them work from
// RemoteConfig::current(). When an unguarded step fails, everything set before it stays and the
// parts after it do not run, so the position of a step decides what its failure holds back.
QCoro::Task<Result<void>> applyRemoteConfig(Json answer, ApplyConfigOptions options) {
    const QString language = options.language.isEmpty() ? currentLanguage.get() : options.language;
    auto& config = RemoteConfig::current();
    auto& ports = configPorts();
    const auto& steps = remoteConfigSteps();

    extractConfigValues(answer, language);

    Json updateInfo = Json::object();
    // The block is rebuilt from empty, so the flag of the client must be carried over. If the
    // answer has its own "isUpdating", that is copied afterwards and wins.
    updateInfo["isUpdating"] = member(config.updateInfo, "isUpdating").is_boolean()
                                   ? config.updateInfo["isUpdating"]
                                   : Json(false);
    const Json& appUpdate = member(answer, "app_update");
    const Json& legacyUpdate = member(member(answer, "const"), "update");
    const Json& update = appUpdate.is_object() ? appUpdate : legacyUpdate;
    if (update.is_object()) {
        for (const auto& [key, value] : update.items()) updateInfo[key] = value;
    }
    config.updateInfo = std::move(updateInfo);

    ports.setServerApiVersion(config.text("api_version", QStringLiteral("3")));

    // Worked out anew each time: a missing or undecodable switch turns it off.
    config.appReviewMode = isRemoteFeatureEnabled("app_review_switch");

    guarded("routing_modes", [&] {
        // Without the key, or when its text is not a map, the modes already held stay in force.
        if (!config.contains("routing_modes")) return;
        auto decoded = parseJson(config.text("routing_modes"));
        if (decoded && decoded->is_object()) config.routingModes = std::move(decoded).value();
    });
    if (auto error = unguarded("applySplitConfig", steps.applySplitConfig)) co_return *error;

    applyChannelFlags();
    applyPlainValues();
    guarded("split_routing_popular_sites", applyPopularSites);

    if (auto error = unguarded("applyInternetTestConfig", steps.applyInternetTestConfig)) {
        co_return *error;
    }
    if (auto error = unguarded("applyRemoteLogSettings", steps.applyRemoteLogSettings)) {
        co_return *error;
    }
    if (auto error = unguarded("loadMenuConfig", steps.loadMenuConfig)) co_return *error;

    ports.mergeLastModified(member(answer, "last_modified"), true);

    startScreenLoads(language, options.timeLimit);

    if (auto error = unguarded("applyConfiguredHostLists", steps.applyConfiguredHostLists)) {
        co_return *error;
    }

    applySessionTimeout();
    updateConfigInterval();

    std::optional<QCoro::Task<>> scheduling;
    // A QCoro task starts running when it is made, so the scheduling is already under way here and
    // only the wait for it comes after the last unguarded step.
    if (steps.scheduleConfiguredNotifications) scheduling = steps.scheduleConfiguredNotifications();

    if (auto error = unguarded("clearFailedAdUnits", steps.clearFailedAdUnits)) co_return *error;

    if (scheduling) {
        if (options.waitForNotifications) {
            co_await awaitNotifications(std::move(*scheduling),
                                        options.timeLimit.value_or(config.limits.notificationWait));
        } else {
            spawnGuarded(runDetached(std::move(*scheduling)));
        }
    }
    co_return Result<void>{};
}

// A result without an error gives its data if the status is "ok"; another status becomes
// "config_refused" without a look at the stored answer. Only a result with an error may fall back
// to that stored answer, and if there is none, the error is returned.
QCoro::Task<Result<Json>> fetchServerConfig(ServerConfigRequest request) {
    auto& ports = configPorts();
    ConfigApiCall call{kConfigRestPath, kConfigLegacyPath, Json::object(), request.host,
                       request.timeLimit};
    call.params["active"] = ports.appInForeground();
    call.params["token"] = toStd(request.userToken);
    if (!request.state.isEmpty()) call.params["state"] = toStd(request.state);
    Json result = co_await ports.apiRequest(std::move(call));

    const Json& error = member(result, "error");
    if (error.is_null()) {
        const Json& data = member(result, "data");
        if (jsonText(member(data, "status")) == QStringLiteral("ok")) co_return data;
        co_return Error{QStringLiteral("config_refused"), jsonString(data, "reason")};
    }

    // Asked after the request has finished, so a host that became valid in the meantime counts.
    if (request.fallBackToStored.value_or(!configPorts().validHost())) {
        auto stored = co_await configPorts().secureStoreReadJson(kStoredConfigEntry);
        if (stored && stored->is_object()) co_return std::move(*stored);
    }
    // Reached when no stored answer is used; "3" is also what applyRemoteConfig assumes when
    // "api_version" is missing.
    configPorts().setServerApiVersion(QStringLiteral("3"));
    // Errors come in two forms, so "error_code" is read before "code", and "message" before
    // "reason".
    QString code = jsonString(error, "error_code");
    if (code.isEmpty()) code = jsonString(error, "code");
    co_return Error{code, jsonString(error, "message", jsonString(error, "reason"))};
}

namespace {

QCoro::Task<> refreshByServerMark() {
    FetchConfigOptions options;
    options.byServerMark = true;
    auto outcome = co_await fetchRemoteConfig(std::move(options));
    // Nothing waits for this spawned coroutine, so the log is the only place its error appears.
    if (outcome) logDebug(QStringLiteral("configuration refresh failed: %1").arg(outcome->message));
}

}  // namespace

QCoro::Task<std::optional<Error>> fetchRemoteConfig(FetchConfigOptions options) {
    // Read once, because the language can change during the awaits below: the cache entry, the
    // fetch mark and the apply must all belong to the same one.
    const QString language = currentLanguage.get();
    auto& ports = configPorts();
    // Fetch times exist only from here on, and only they make an answer's marks matter.
    ports.setConfigRefresher([] { spawnGuarded(refreshByServerMark()); });
    const bool due = ports.needsRefresh(
        FreshnessQuery{kConfigKey, language, options.byServerMark, true, options.maxAge});
    if (!due) {
        if (options.reapplyCached) {
            const Json& cached = member(RemoteConfig::current().remoteConfigCache, toStd(language));
            if (!cached.is_null()) {
                ApplyConfigOptions applyOptions{language, options.waitForNotifications,
                                                options.timeLimit};
                // The parameter takes its own copy, so a change to the cache during the apply does
                // not reach it.
                auto applied = co_await applyRemoteConfig(cached, std::move(applyOptions));
                if (!applied) co_return applied.error();
            }
        }
        co_return std::nullopt;
    }

    // Cleared both when the fetch fails and after the apply, before the apply's error is looked
    // at. A new early return in between must clear it too.
    ports.setInFlight(kConfigKey, true);
    const QString token = jsonString(ports.userRecord(), "token");
    // Arguments are made before each await: g++ 12 mishandles temporaries inside it.
    ServerConfigRequest request{options.host, options.fallBackToStored, options.state,
                                options.timeLimit, token};
    auto answer = co_await fetchServerConfig(std::move(request));
    if (!answer) {
        configPorts().setInFlight(kConfigKey, false);
        co_return answer.error();
    }
    // This entry has no language in its key, so it holds the latest answer whatever its language,
    // while the cache below keeps one for each.
    configPorts().secureStoreWrite(kStoredConfigEntry, dumpJson(*answer));
    // Comes before the apply because updateConfigInterval asks for this fetch time while the apply
    // runs. The mark therefore also stands when the apply fails.
    configPorts().markFetched(kConfigKey, language);
    RemoteConfig::current().remoteConfigCache[toStd(language)] = *answer;

    ApplyConfigOptions applyOptions{language, options.waitForNotifications, options.timeLimit};
    auto applied = co_await applyRemoteConfig(*answer, std::move(applyOptions));
    configPorts().setInFlight(kConfigKey, false);
    if (!applied) co_return applied.error();

    // The values just applied belong to the former language, so the work is repeated for the new
    // one and its result becomes this call's. The options maxAge, byServerMark and reapplyCached
    // go back to their defaults for the repeat.
    if (currentLanguage.get() != language) {
        FetchConfigOptions again;
        again.host = options.host;
        again.state = options.state;
        again.fallBackToStored = options.fallBackToStored;
        again.waitForNotifications = options.waitForNotifications;
        again.timeLimit = options.timeLimit;
        auto repeated = co_await fetchRemoteConfig(std::move(again));
        co_return repeated;
    }
    co_return std::nullopt;
}

// An unreadable period or one below 1 becomes 15 minutes. The held period starts at 0, so the
// first call counts as a change and asks for the timer; later calls with the same period leave it
// running.
void updateConfigInterval() {
    auto& config = RemoteConfig::current();
    bool ok = false;
    int minutes = config.text("config_update_interval").toInt(&ok);
    if (!ok || minutes < 1) minutes = kDefaultIntervalMinutes;

    if (minutes != config.refreshIntervalMinutes) {
        config.refreshIntervalMinutes = minutes;
        startConfigRefreshTimer();
        if (const auto& hook = remoteConfigSteps().refreshPeriodChanged) hook(minutes);
    }

    auto& ports = configPorts();
    // Without a recorded fetch the count starts now.
    const QDateTime last =
        ports.fetchedAt(kConfigKey, currentLanguage.get()).value_or(QDateTime::currentDateTime());
    // With a period of 15 and a last fetch at 10:00 this gives 10:12, three minutes before the
    // period is over.
    const QDateTime next = last.addSecs(qint64(minutes - kNextConfigLeadMinutes) * 60);
    // The conversion makes the ISO text carry its offset, such as +02:00, which Qt leaves out for
    // a plain local time.
    ports.setPreferenceString(kNextConfigPreference,
                              next.toOffsetFromUtc(next.offsetFromUtc()).toString(Qt::ISODateWithMs));
}

// The timer ticks every limits.refreshCheck, not once per refresh period. Each tick passes the
// period as maxAge and leaves it to fetchRemoteConfig to decide whether a fetch is due.
void startConfigRefreshTimer() {
    // Background workers refresh by themselves; only the interface keeps a timer.
    if (&ExecutionContext::current() != &ExecutionContext::interfaceContext()) return;
    auto& config = RemoteConfig::current();
    if (config.refreshTimer) config.refreshTimer->stop();
    config.refreshTimer = std::make_shared<QTimer>();
    QObject::connect(config.refreshTimer.get(), &QTimer::timeout, [] {
        const auto minutes = RemoteConfig::current().refreshIntervalMinutes;
        FetchConfigOptions options;
        options.maxAge = std::chrono::minutes(minutes);
        // The options are a parameter, not a capture: this lambda is a temporary whose captures
        // would be gone once the statement ends, while parameters live on in the coroutine frame.
        spawnGuarded([](FetchConfigOptions tick) -> QCoro::Task<> {
            co_await fetchRemoteConfig(std::move(tick));  // the next tick tries again
        }(std::move(options)));
    });
    config.refreshTimer->start(config.limits.refreshCheck);
}

}  // namespace kestro::core
