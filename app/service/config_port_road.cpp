/*
 * Connects the configuration layer's hooks to the API client, its freshness marks and the host
 * state. The hooks keep no client: each one that needs it looks it up when called, so they can be
 * built before a client is registered. Without a client, queries give a fallback answer and
 * updates do nothing. The functions here mainly translate between the hooks' plain arguments and
 * the option structures of the service functions.
 */
#include "app/service/config_port_road.h"

#include "app/core/base/service_registry.h"
#include "app/service/api_client.h"
#include "app/service/freshness_marks.h"
#include "app/service/host_state.h"

#include <QUrl>

namespace kestro::service {

namespace {

ApiClient* configApiClient() { return core::services().find<ApiClient>(); }

// Only the host part is compared, without regard to case, so an address with another scheme, port
// or path still matches. The chosen host, the host list and the probed addresses are searched in
// turn.
bool isKnownApiHost(const QString& host) {
    const auto sameHost = [&host](const QString& address) {
        return QUrl(address).host().compare(host, Qt::CaseInsensitive) == 0;
    };
    if (sameHost(chosenHost())) return true;
    const auto& state = hostState();
    // The stored list is used only when there is no current one; a current list that is empty
    // still takes precedence.
    for (const QString& address : state.currentHostList.value_or(state.storedHostList)) {
        if (sameHost(address)) return true;
    }
    for (const auto& [address, record] : state.probeRecords) {
        if (sameHost(address)) return true;
    }
    return false;
}

bool configNeedsRefresh(const core::FreshnessQuery& query) {
    auto* client = configApiClient();
    // Without a client nothing can be known as fresh, so the answer is that a refresh is needed.
    if (!client) return true;
    RefreshOptions options;
    options.useServerMark = query.useServerMark;
    options.freshWithoutMark = query.freshWithoutMark;
    options.maxAge = query.maxAge;
    // An empty language stays unset in the options, which makes needsRefresh use the current
    // request language. configMarkFetched does the same, so both reach the same table.
    if (!query.language.isEmpty()) options.language = query.language;
    return needsRefresh(*client, query.key, options);
}

void configMarkFetched(const QString& key, const QString& language, bool reset) {
    auto* client = configApiClient();
    if (!client) return;
    MarkOptions options;
    options.reset = reset;
    if (!language.isEmpty()) options.language = language;
    markFetched(*client, key, options);
}

// The language is used as given here: an empty one is looked up as such and is not replaced by the
// request language.
std::optional<QDateTime> configFetchedAt(const QString& key, const QString& language) {
    auto* client = configApiClient();
    if (!client) return std::nullopt;
    const auto& fetched = client->freshness().fetchedAt;
    const auto table = fetched.constFind(language);
    if (table == fetched.cend() || !table->contains(key)) return std::nullopt;
    return table->value(key);
}

QCoro::Task<core::Json> configApiRequest(core::ConfigApiCall call) {
    auto* client = configApiClient();
    if (!client) co_return core::unreachableConfigAnswer();
    RequestOptions options;
    options.params = call.params;
    options.timeout = call.timeLimit;
    QString path;
    if (call.host.isEmpty()) {
        path = choosePath(call.restPath, call.legacyPath);
    } else {
        // A given host decides the path by its own kind and stands in front of it.
        path = call.host + choosePath(call.restPath, call.legacyPath, hostKind(call.host));
        options.useCustomBase = true;
        options.customBase = call.host;
    }
    auto answer = co_await apiRequest(*client, std::move(path), std::move(options));
    co_return answer;
}

}  // namespace

core::ConfigPortHooks configPortRoad() {
    core::ConfigPortHooks hooks;
    hooks.validHost = [] { return validHost(); };
    hooks.isKnownApiHost = &isKnownApiHost;
    hooks.serverApiVersion = [] { return serverApiVersion.get(); };
    hooks.setServerApiVersion = [](const QString& version) {
        // The version is stored before the chosen host's kind is worked out again, so the kind is
        // renewed along with each version set through this hook.
        serverApiVersion.set(version);
        hostState().chosenHostKind = hostKind(chosenHost());
    };
    hooks.needsRefresh = &configNeedsRefresh;
    hooks.markFetched = &configMarkFetched;
    hooks.setInFlight = [](const QString& key, bool running) {
        if (auto* client = configApiClient()) setInFlight(*client, key, running);
    };
    hooks.mergeLastModified = [](const core::Json& marks, bool clear) {
        if (auto* client = configApiClient()) mergeLastModified(*client, marks, clear);
    };
    hooks.fetchedAt = &configFetchedAt;
    hooks.setConfigRefresher = [](std::function<void()> refresher) {
        if (auto* client = configApiClient()) client->setConfigRefresher(std::move(refresher));
    };
    hooks.apiRequest = &configApiRequest;
    return hooks;
}

}  // namespace kestro::service
