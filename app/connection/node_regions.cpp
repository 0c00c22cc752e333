/*
 * Fetches the display names and the facts of node regions, publishes them on the node controller
 * and mirrors them in the secure store, which stands in while no API host answers. Both refreshes
 * leave early when a fetch is in flight or not due, raise the in-flight flag, await the fetch,
 * then update the controller, mark the data fetched, lower the flag and notify listeners. The
 * controller and its client are looked up again after the fetch, since either may go while the
 * coroutine is suspended. A failure ends in a log warning and a lowered flag.
 */
#include "app/connection/node_regions.h"

#include "app/connection/node_controller.h"
#include "app/core/base/app_log.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/secure_store.h"
#include "app/core/config/translator.h"
#include "app/service/api_client.h"
#include "app/service/host_state.h"

#include <QPointer>

#include <exception>

namespace kestro::connection {

namespace {

using core::Json;

const core::Logger nodeRegionsLog("NodeRegions");
const QString kRegionNamesKey = QStringLiteral("node_regions");
const QString kRegionDataSuffix = QStringLiteral("_misc");
const QString kStoredRegionNames = QStringLiteral("remoteRegions");
const QString kStoredRegionData = QStringLiteral("regionData");

// A value that is not an object gives an empty map, so a malformed answer or stored entry reads as
// "no names" instead of throwing.
QMap<QString, QString> regionNameMap(const Json& object) {
    QMap<QString, QString> names;
    if (!object.is_object()) return names;
    for (const auto& [key, value] : object.items())
        names.insert(core::fromStd(key), core::jsonText(value));
    return names;
}

Json regionNameJson(const QMap<QString, QString>& names) {
    Json object = Json::object();
    for (auto it = names.begin(); it != names.end(); ++it)
        object[core::toStd(it.key())] = core::toStd(it.value());
    return object;
}

// Equal sizes plus every fresh key being stored means the key sets are equal. Stored {a, b}
// against fresh {a, c} passes the size test and fails on c. The names themselves are not compared,
// because they differ between languages.
bool sameRegionKeys(const Json& stored, const QMap<QString, QString>& fresh) {
    if (!stored.is_object() || stored.size() != static_cast<std::size_t>(fresh.size()))
        return false;
    for (auto it = fresh.begin(); it != fresh.end(); ++it) {
        if (!stored.contains(core::toStd(it.key()))) return false;
    }
    return true;
}

// Key and text are coroutine parameters, not captures: parameters are copied into the coroutine
// frame, while captures would die with the temporary lambda at the first suspension. The caller
// does not wait for the write.
void storeRegionEntry(const QString& entry, const Json& value) {
    core::spawnGuarded([](QString key, QString text) -> QCoro::Task<> {
        co_await core::secureStoreWrite(key, text);
    }(entry, core::dumpJson(value)));
}

// Reads the weight through its text: " 12 " gives 12, while "1.5" gives 0 because toLongLong takes
// no decimals. Missing facts or a missing weight also give 0.
qint64 regionWeight(const Json& facts) {
    if (!facts.is_object() || !facts.contains("weight")) return 0;
    bool ok = false;
    const qint64 weight = core::jsonText(facts.at("weight")).trimmed().toLongLong(&ok);
    return ok ? weight : 0;
}

}  // namespace

QCoro::Task<QMap<QString, QString>> fetchNodeRegions(
    service::ApiClient& client, QString language, std::optional<std::chrono::milliseconds> limit) {
    // Stays in the coroutine frame to the end, so the hold on the client spans the suspensions
    // below.
    const auto held = service::holdClient(client);
    service::RequestOptions options;
    options.language = language;
    options.timeout = limit;
    const QString path = service::choosePath(QStringLiteral("/api/v3/node/region"),
                                             QStringLiteral("/api/all/node_region"));
    auto call = service::apiRequest(client, path, std::move(options));
    const Json answer = co_await call;
    if (!answer.contains("error")) co_return regionNameMap(answer.value("data", Json::object()));
    // With a valid host the error is a real answer and goes to the caller; stored names replace it
    // only when no host is valid, so they never mask an API error.
    if (service::validHost()) throw service::apiExceptionFromError(answer["error"]);
    auto reading = core::secureStoreReadJson(kStoredRegionNames);
    const auto stored = co_await reading;
    if (!stored || !stored->is_object()) co_return {};
    // The stored object has the language as its outer key; a language that was not stored gives an
    // empty map.
    co_return regionNameMap(stored->value(core::toStd(language), Json::object()));
}

QCoro::Task<> refreshRegionNames(NodeController& nodes, std::optional<Json> preloaded,
                                 QString language, bool force,
                                 std::optional<std::chrono::milliseconds> limit) {
    QPointer<NodeController> self(&nodes);
    auto* client = nodes.apiClient();
    if (!client) co_return;
    if (language.isEmpty()) language = core::translatorOf().language();
    service::RefreshOptions due;
    due.freshWithoutMark = !force;
    due.language = language;
    // The flag is shared by all languages. Nothing is awaited between this test and setInFlight,
    // so two calls on the same thread cannot both start a fetch.
    if (client->freshness().inFlight.value(kRegionNamesKey, false)) co_return;
    if (!service::needsRefresh(*client, kRegionNamesKey, due)) co_return;
    const bool outermost = !preloaded;
    try {
        service::setInFlight(*client, kRegionNamesKey, true);
        auto fetching = fetchNodeRegions(*client, language, limit);
        const QMap<QString, QString> fresh = co_await fetching;
        // The client goes with the models' execution context: reach it again through them.
        if (!self || !(client = self->apiClient())) co_return;
        self->regionNames.insert(language, fresh);
        service::markFetched(*client, kRegionNamesKey, {.language = language});
        // Must be lowered before the loop below: the nested calls test the same flag and would
        // return at once if it were still raised.
        service::setInFlight(*client, kRegionNamesKey, false);
        self->notifyListeners();

        Json stored;
        if (preloaded) {
            stored = *preloaded;
        } else {
            auto reading = core::secureStoreReadJson(kStoredRegionNames);
            auto read = co_await reading;
            if (!self) co_return;
            stored = read.value_or(Json());
        }
        if (stored.is_object()) {
            stored[core::toStd(language)] = regionNameJson(fresh);
            // The language just fetched has matching keys and is skipped. If "en" brought a region
            // that the stored "zh_hans" names lack, the key sets differ and "zh_hans" is refreshed
            // as well.
            for (const QString& other : {QStringLiteral("en"), QStringLiteral("zh_hans")}) {
                if (!service::validHost()) break;
                if (sameRegionKeys(stored.value(core::toStd(other), Json()), fresh)) continue;
                // The nested call gets its own copy of `stored`, so its result is picked up from
                // the controller's regionNames afterwards. If no names are there for that
                // language, the stored entry stays as it was.
                auto nested = refreshRegionNames(*self, stored, other, false, limit);
                co_await nested;
                if (!self) co_return;
                const auto names = self->regionNames.constFind(other);
                if (names != self->regionNames.constEnd())
                    stored[core::toStd(other)] = regionNameJson(*names);
            }
        } else {
            // Without a usable stored object a new one is built from all languages held in memory,
            // including the one just fetched.
            stored = Json::object();
            for (auto it = self->regionNames.begin(); it != self->regionNames.end(); ++it)
                stored[core::toStd(it.key())] = regionNameJson(it.value());
        }
        if (outermost) storeRegionEntry(kStoredRegionNames, stored);
    } catch (const std::exception& error) {
        // Without this the flag would stay raised after a failed fetch and block later refreshes.
        if (self && (client = self->apiClient())) service::setInFlight(*client, kRegionNamesKey, false);
        nodeRegionsLog.warning(QStringLiteral("region names not refreshed: ") +
                               QString::fromUtf8(error.what()));
    }
}

QCoro::Task<Json> fetchRegionData(service::ApiClient& client) {
    const auto held = service::holdClient(client);
    const QString path = service::choosePath(QStringLiteral("/api/v3/node/region/miscellaneous"),
                                             QStringLiteral("/api/all/node_region/miscellaneous"));
    auto call = service::apiRequest(client, path);
    const Json answer = co_await call;
    if (!answer.contains("error")) {
        // Data that is not an object becomes an empty one, so the caller can iterate over it
        // without a check.
        const Json data = answer.value("data", Json::object());
        co_return data.is_object() ? data : Json::object();
    }
    if (service::validHost()) throw service::apiExceptionFromError(answer["error"]);
    auto reading = core::secureStoreReadJson(kStoredRegionData);
    const auto stored = co_await reading;
    co_return stored && stored->is_object() ? *stored : Json::object();
}

QCoro::Task<> refreshRegionData(NodeController& nodes) {
    QPointer<NodeController> self(&nodes);
    auto* client = nodes.apiClient();
    if (!client) co_return;
    // Gives "node_regions_misc", a flag apart from that of the names, so the two refreshes do not
    // block each other.
    const QString flagKey = kRegionNamesKey + kRegionDataSuffix;
    service::RefreshOptions due;
    due.suffix = kRegionDataSuffix;
    if (client->freshness().inFlight.value(flagKey, false)) co_return;
    if (!service::needsRefresh(*client, kRegionNamesKey, due)) co_return;
    try {
        service::setInFlight(*client, flagKey, true);
        auto fetching = fetchRegionData(*client);
        const Json data = co_await fetching;
        // Stored before the controller is checked, so the fetched facts are kept even if the
        // controller is gone by now.
        storeRegionEntry(kStoredRegionData, data);
        if (!self || !(client = self->apiClient())) co_return;
        service::markFetched(*client, kRegionNamesKey, {.suffix = kRegionDataSuffix});
        service::setInFlight(*client, flagKey, false);
        QMap<QString, qint64> weights;
        for (const auto& [key, facts] : data.items())
            weights.insert(core::fromStd(key), regionWeight(facts));
        // Replaces the whole map: a region missing from the new answer loses its old weight.
        self->regionWeights = weights;
        self->notifyListeners();
    } catch (const std::exception& error) {
        if (self && (client = self->apiClient())) service::setInFlight(*client, flagKey, false);
        nodeRegionsLog.warning(QStringLiteral("region data not refreshed: ") +
                               QString::fromUtf8(error.what()));
    }
}

}  // namespace kestro::connection
