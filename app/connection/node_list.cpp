/*
 * Fetches the server's node list, regroups it into the controller's enabled and disabled lists and
 * checks the selection against the result. refreshNodeList drives it: it settles the country
 * first, because the request carries it, then calls fetchNodes, stores the raw answer and rebuilds
 * the groups. An in-flight flag on the API client keeps a second load from starting beside the
 * first. Each wait may outlive the controller or its client, so both are looked up again before
 * further use.
 */
#include "app/connection/node_list.h"

#include "app/account/user_model.h"
#include "app/connection/node_controller.h"
#include "app/connection/node_regions.h"
#include "app/connection/node_selection.h"
#include "app/core/base/app_log.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/language_values.h"
#include "app/core/base/secure_store.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/service/api_client.h"
#include "app/service/host_state.h"
#include "app/service/public_ip.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/kit_environment.h"

#include <QFile>
#include <QPointer>

#include <exception>

namespace kestro::connection {

namespace {

using core::Json;

const core::Logger nodeListLog("NodeList");
const QString kNodeListKey = QStringLiteral("node_list");
const QString kStoredNodesEntry = QStringLiteral("nodes");

service::ApiException nodeListError(const QString& message) {
    return service::ApiException(std::nullopt, message, std::nullopt);
}

// Two answer layouts lead to one flat array: host kind "1" sends an object "node" whose array
// members are joined, other kinds send the array "node_list". A missing or wrongly shaped member
// gives an empty array, not an error.
Json nodesOfAnswer(const Json& data) {
    Json list = Json::array();
    if (service::hostKind() == QLatin1String("1")) {
        const auto node = data.find("node");
        if (node == data.end() || !node->is_object()) return list;
        for (const auto& [key, value] : node->items()) {
            if (!value.is_array()) continue;
            for (const auto& item : value) list.push_back(item);
        }
        return list;
    }
    const auto found = data.find("node_list");
    return found != data.end() && found->is_array() ? *found : list;
}

void regroupNodes(NodeController& nodes, const Json& list, QSet<QString>& keys) {
    nodes.enabledNodes.clear();
    nodes.disabledNodes.clear();
    for (const auto& item : list) {
        if (!item.is_object()) continue;
        ServerNode node = serverNodeFromJson(item);
        if (!node.type || !node.region) continue;
        keys.insert(*node.region);
        // Copied out because the node is moved into appendNode in the same call; references to its
        // own members could be read after the move.
        const QString type = *node.type;
        const QString region = *node.region;
        appendNode(node.disable ? nodes.disabledNodes : nodes.enabledNodes, type, region,
                   std::move(node));
    }
}

// The flag image of a region could be shown: the asset bundle holds it.
bool flagImageLoads(const QString& regionKey) {
    const QString path = ui_kit::countryFlagAsset(regionCountry(regionKey));
    // A check set in the kit environment takes precedence over the look into the bundled
    // resources.
    if (const auto& exists = ui_kit::kitEnvironment().assetExists) return exists(path);
    return QFile::exists(ui_kit::assetResourcePath(path));
}

struct NodeListUser {
    QString token;
    QString type;
};

// Without a screen user both texts stay empty and the list is still requested. An admin's segment
// gets a suffix, "basic" becoming "basic-admin", which nodeListCountryCode also tests.
NodeListUser nodeListUser(const NodeController& nodes) {
    const auto* model = nodes.screenUserModel();
    if (!model) return {};
    NodeListUser user;
    if (model->user()) user.token = model->user()->token;
    user.type = model->userSegment();
    if (model->userHasRole(QStringLiteral("admin"))) user.type += QStringLiteral("-admin");
    return user;
}

}  // namespace

// The detected country replaces the one in force only if it is known and different, the user is no
// admin, and both hiding settings are on for the country. In every other case the country in force
// is returned, even when it is empty.
QString nodeListCountryCode(const QString& userType) {
    const auto& country = core::countryValues.get();
    const QString current = country.countryInForce;
    const QString detected = country.detectedCountry;
    if (!detected.isEmpty() && detected != current && !userType.endsWith(QLatin1String("-admin")) &&
        core::isConfigOnForCountry("country_setting_hidden") &&
        core::isConfigOnForCountry("country_icon_hidden"))
        return detected;
    return current;
}

QCoro::Task<Json> fetchNodes(service::ApiClient& client, OptionalNodeLimit limit, QString token,
                             QString userType) {
    const auto held = service::holdClient(client);
    service::RequestOptions options;
    options.params = Json{{"token", core::toStd(token)},
                          {"utype", core::toStd(userType)},
                          {"node_type", "dnode"},
                          {"country_code", core::toStd(nodeListCountryCode(userType))}};
    options.timeout = limit;
    const QString path = service::choosePath(QStringLiteral("/api/v3/node/get"),
                                             QStringLiteral("/light/dispatch/v2?cmd=nodev2"));
    auto call = service::apiRequest(client, path, std::move(options));
    const Json answer = co_await call;
    if (answer.contains("error")) {
        // The stored list stands in only while no host is valid; with a valid host the server's
        // error is thrown. A stored entry that is absent or no array also ends in the throw.
        if (!service::validHost()) {
            auto reading = core::secureStoreReadJson(kStoredNodesEntry);
            const auto stored = co_await reading;
            if (stored && stored->is_array()) co_return *stored;
        }
        throw service::apiExceptionFromError(answer["error"]);
    }
    const auto found = answer.find("data");
    const Json data = found != answer.end() && found->is_object() ? *found : Json::object();
    // A missing "data" object was replaced by an empty one, so it fails here as well, like a
    // status other than "ok".
    if (core::jsonString(data, "status") != QLatin1String("ok"))
        throw nodeListError(core::jsonString(data, "reason"));
    co_return nodesOfAnswer(data);
}

QCoro::Task<> refreshNodeList(NodeController& nodes, bool testSelected, bool force,
                              OptionalNodeLimit limit) {
    QPointer<NodeController> self(&nodes);
    auto* client = nodes.apiClient();
    const QString language = core::translatorOf().language();
    bool regionForce = false;
    if (!client) co_return;
    service::RefreshOptions due;
    due.useServerMark = !force;
    due.freshWithoutMark = false;
    due.language = language;
    // While a load is running, even a forced call takes the else branch: it rechecks the selection
    // against the present lists and sends no second request.
    const bool inFlight = client->freshness().inFlight.value(kNodeListKey, false);
    if (!inFlight && (force || service::needsRefresh(*client, kNodeListKey, due))) {
        bool rerun = false;
        try {
            service::setInFlight(*client, kNodeListKey, true);
            const NodeListUser user = nodeListUser(nodes);
            auto& country = core::countryValues.ref();
            const auto lookup = service::PublicIpLookup::current();
            // The address lookup is waited for only when an automatic country is still empty,
            // since the request would otherwise go out without one. If just the detected country
            // is missing, the lookup runs beside the request.
            if (country.countryInForce.isEmpty() && country.countryAutomatic) {
                auto refreshing = lookup->refreshPublicIp(false, limit);
                co_await refreshing;
            } else if (country.detectedCountry.isEmpty()) {
                core::spawnGuarded(lookup->refreshPublicIp(false, limit));
            }
            if (!self || !(client = self->apiClient())) co_return;
            // Taken right before the request, so that a country changed during the fetch or the
            // selection check shows up in the comparison further down.
            const QString countryBefore = core::countryValues.get().countryInForce;
            auto fetching = fetchNodes(*client, limit, user.token, user.type);
            Json list = co_await fetching;
            // The client goes with the models' execution context: reach it again through them.
            if (!self || !(client = self->apiClient())) co_return;
            self->rawNodes = list;
            core::spawnGuarded([](QString text) -> QCoro::Task<> {
                co_await core::secureStoreWrite(kStoredNodesEntry, text);
            }(core::dumpJson(list)));
            service::markFetched(*client, kNodeListKey, {.language = language});
            QSet<QString> keys;
            regroupNodes(*self, list, keys);
            if (keys != self->regionKeys) {
                // The first load, from no regions to some, does not force the region names; a
                // later change does. Going from {us_1} to {us_1, de_1} forces them and checks the
                // flag of de_1 alone.
                regionForce = !self->regionKeys.isEmpty();
                const QSet<QString> before = self->regionKeys;
                self->regionKeys = keys;
                QSet<QString> added = keys;
                added.subtract(before);
                recordFailedFlags(*self, added);
            }
            // Done before listeners are notified, so that they meet the new lists together with a
            // selection already checked against them.
            auto checking = revalidateSelection(*self, testSelected);
            co_await checking;
            if (!self || !(client = self->apiClient())) co_return;
            // Cleared before a possible rerun, which would otherwise find the load in flight and
            // skip its request.
            service::setInFlight(*client, kNodeListKey, false);
            const QString countryAfter = core::countryValues.get().countryInForce;
            // If the list was asked for with "de" and the country is now "fr", it is loaded again
            // with force, and notifying is left to that second pass. A country that became empty
            // causes no rerun.
            rerun = countryAfter != countryBefore && !countryAfter.isEmpty();
            if (!rerun) self->notifyListeners();
        } catch (const std::exception& error) {
            // When the fetch itself fails, the earlier lists stay in place and are not marked as
            // fetched. Listeners are told all the same, and the refresh of region names and data
            // below still runs.
            if (self && (client = self->apiClient())) service::setInFlight(*client, kNodeListKey, false);
            nodeListLog.warning(QStringLiteral("node list not refreshed: ") +
                                QString::fromUtf8(error.what()));
            if (self) self->notifyListeners();
        }
        if (!self) co_return;
        if (rerun) {
            auto again = refreshNodeList(*self, testSelected, true, limit);
            co_await again;
            if (!self) co_return;
        }
    } else {
        auto checking = revalidateSelection(nodes, testSelected);
        co_await checking;
        if (!self) co_return;
    }
    core::spawnGuarded(refreshRegionNames(*self, std::nullopt, language, regionForce, limit));
    core::spawnGuarded(refreshRegionData(*self));
}

// Entries are only added, and under the country, not the region: a missing image for "tw_1" marks
// "cn", which covers every region of that country.
void recordFailedFlags(NodeController& nodes, const QSet<QString>& addedKeys) {
    for (const auto& key : addedKeys) {
        if (!flagImageLoads(key)) nodes.failedFlags.insert(regionCountry(key));
    }
}

}  // namespace kestro::connection
