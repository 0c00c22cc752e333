/*
 * Stands in for the application's configuration ports with plain in-memory state, so tests need no
 * network, settings store or analytics. A test fills the public fields, runs the code under test,
 * and then reads what the overrides recorded in the same fields. Requests are recorded first, may
 * then wait on a gate, and are answered by language or from a queue per path. configAnswer builds
 * the usual successful answer, and PrintTo makes QString values readable in failures.
 */
#pragma once

#include "app/core/base/async.h"
#include "app/core/config/config_ports.h"
#include "app/core/base/language_values.h"

#include <QMap>

#include <deque>

namespace kestro::core::testing {

// Ports over memory: preferences, encrypted entries, freshness marks and queued API answers.
class FakeConfigPorts : public ConfigPorts {
public:
    QString version = QStringLiteral("2.1.5");
    QString channel = QStringLiteral("seo");
    QString source = QStringLiteral("kestro");
    // A key that is absent reads as nullopt, while a key stored with an empty text reads as that
    // empty text.
    QMap<QString, QString> preferences;
    QMap<QString, QString> secureEntries;
    Json user = Json::object();
    // Besides answering validHost, this gates markFetched: while it is false, fetch times are
    // neither recorded nor removed.
    bool hostAnswered = true;
    QStringList knownHosts;
    QString apiVersion = QStringLiteral("3");
    QStringList forcedLogouts;

    // Answers per REST path, taken in order; an empty queue answers a transport error.
    QMap<QString, std::deque<Json>> answers;
    // Answers per language of the request, for the configuration path.
    QMap<QString, Json> configByLanguage;
    // Filled together with callLanguages before a request can suspend, so index i in both belongs
    // to the same request, even while it still waits on the gate.
    std::vector<ConfigApiCall> calls;
    std::vector<QString> callLanguages;
    // While set, requests wait for it to fire.
    std::shared_ptr<OneShotSignal> gate;

    QMap<QString, QMap<QString, QDateTime>> fetched;  // language -> key -> time
    // Server times by key, compared with the fetch times in needsRefresh. mergeLastModified does
    // not write here, so a test sets them directly.
    QMap<QString, QDateTime> marks;
    QMap<QString, bool> inFlight;
    // One entry per mergeLastModified call: the value as received and its clear flag.
    std::vector<std::pair<Json, bool>> mergedMarks;

    Json defaultParameters = Json::object();
    std::vector<std::pair<QString, Json>> events;
    std::optional<int> sessionTimeout;
    bool foreground = true;

    QString appVersion() const override { return version; }
    QString distributionChannel() const override { return channel; }
    QString distributionSource() const override { return source; }
    QString bundleIdentifier() const override { return QStringLiteral("com.quorvane.app"); }
    QString deviceId() const override { return QStringLiteral("device-1"); }
    bool appInForeground() const override { return foreground; }

    std::optional<QString> preferenceString(const QString& key) const override {
        if (!preferences.contains(key)) return std::nullopt;
        return preferences.value(key);
    }
    void setPreferenceString(const QString& key, const QString& value) override {
        preferences.insert(key, value);
    }
    void secureStoreWrite(const QString& key, const QString& value) override {
        secureEntries.insert(key, value);
    }
    // An absent entry and one that is not valid JSON look the same to the caller: both give
    // nullopt.
    QCoro::Task<std::optional<Json>> secureStoreReadJson(QString key) override {
        if (!secureEntries.contains(key)) co_return std::nullopt;
        auto parsed = parseJson(secureEntries.value(key));
        if (!parsed) co_return std::nullopt;
        co_return std::move(parsed).value();
    }
    Json userRecord() const override { return user; }
    void forceLogout(const QString& message) override { forcedLogouts.append(message); }
    bool validHost() const override { return hostAnswered; }
    bool isKnownApiHost(const QString& host) const override { return knownHosts.contains(host); }
    QString serverApiVersion() const override { return apiVersion; }
    void setServerApiVersion(const QString& version) override { apiVersion = version; }

    // Decides in a fixed order: a running request, no recorded fetch, the server mark, then the
    // age. For a fetch at 12:00, a mark of 12:01 makes it due and one of 11:59 does not, whatever
    // the age. Without a mark, freshWithoutMark settles it as fresh; otherwise a maxAge of ten
    // minutes makes it due just after 12:10.
    bool needsRefresh(const FreshnessQuery& query) const override {
        // The flag is kept by key alone, so a request running in one language also holds back the
        // others.
        if (inFlight.value(query.key)) return false;
        const QString language = query.language.isEmpty() ? currentLanguage.get() : query.language;
        const auto table = fetched.value(language);
        if (!table.contains(query.key)) return true;
        const QDateTime at = table.value(query.key);
        if (query.useServerMark) {
            if (marks.contains(query.key)) return at < marks.value(query.key);
            if (query.freshWithoutMark) return false;
        }
        // With no age limit and no mark to decide, the value counts as due.
        if (!query.maxAge) return true;
        return at.addMSecs(query.maxAge->count()) < QDateTime::currentDateTime();
    }
    void markFetched(const QString& key, const QString& language, bool reset) override {
        if (!hostAnswered) return;
        // A reset forgets the key in each language, whatever language was passed, and records no
        // new time, so the next needsRefresh finds nothing fetched.
        if (reset) {
            for (auto& table : fetched) table.remove(key);
            return;
        }
        fetched[language.isEmpty() ? currentLanguage.get() : language][key] =
            QDateTime::currentDateTime();
    }
    void setInFlight(const QString& key, bool running) override { inFlight[key] = running; }
    void mergeLastModified(const Json& value, bool clear) override {
        mergedMarks.emplace_back(value, clear);
    }
    // Takes the language literally; an empty one is not replaced by the current language as it is
    // in needsRefresh and markFetched.
    std::optional<QDateTime> fetchedAt(const QString& key, const QString& language) const override {
        const auto table = fetched.value(language);
        if (!table.contains(key)) return std::nullopt;
        return table.value(key);
    }

    QCoro::Task<Json> apiRequest(ConfigApiCall call) override {
        calls.push_back(call);
        // Taken before the wait, so the answer matches the language at the time of the request
        // even if a test switches it while the gate is closed.
        const QString language = currentLanguage.get();
        callLanguages.push_back(language);
        // The local copy keeps the signal alive for this waiting request, even if the test
        // replaces or clears gate meanwhile.
        auto waitFor = gate;
        if (waitFor) co_await waitFor->wait();
        // An answer set for the language takes precedence over the queue and is not used up, so
        // repeated requests receive it again.
        if (call.restPath == QStringLiteral("/api/v3/configurations") &&
            configByLanguage.contains(language)) {
            co_return configByLanguage.value(language);
        }
        // operator[] creates an empty queue for an unknown path, which then gives the transport
        // error. The reference is taken after the wait, so nothing can change the map between here
        // and its use.
        auto& queue = answers[call.restPath];
        if (queue.empty()) {
            co_return unreachable();
        }
        // Copied out first, because pop_front destroys the element.
        Json answer = queue.front();
        queue.pop_front();
        co_return answer;
    }

    static Json unreachable() {
        return Json{{"error", {{"error_code", "9500"}, {"message", "unreachable"}}}};
    }

    // Kept so that a test can call it by hand, in place of a server answer that carries newer
    // marks.
    std::function<void()> configRefresher;
    void setConfigRefresher(std::function<void()> refresher) override {
        configRefresher = std::move(refresher);
    }

    bool hasDefaultEventParameter(const QString& key) const override {
        return defaultParameters.contains(toStd(key));
    }
    void setDefaultEventParameter(const QString& key, const Json& value) override {
        defaultParameters[toStd(key)] = value;
    }
    void logAnalyticsEvent(const QString& name, const Json& parameters) override {
        events.emplace_back(name, parameters);
    }
    bool setAnalyticsSessionTimeout(int minutes) override {
        sessionTimeout = minutes;
        return true;
    }
};

// A successful configurations answer holding `values`.
inline Json configAnswer(Json values, Json extra = Json::object()) {
    Json data{{"status", "ok"}, {"config", std::move(values)}};
    // Extra entries sit beside "config" and are written last, so one named "status" or "config"
    // would replace the default. Values {"greeting":"hi"} with extra
    // {"last_modified":{"config":5}} give
    // {"data":{"status":"ok","config":{"greeting":"hi"},"last_modified":{"config":5}}}.
    for (auto& [key, value] : extra.items()) data[key] = value;
    return Json{{"data", std::move(data)}};
}

}  // namespace kestro::core::testing

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
