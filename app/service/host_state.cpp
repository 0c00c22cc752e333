/*
 * Holds the host choice of one execution context and the timing of its probes, and picks the
 * fastest host from them. Everything reads and writes the one HostState that hostState() gives. A
 * probe goes through startProbeRecord, then markProbeAnswered with the start it was given, or
 * markProbeFailed; the two fastest-host functions then weigh those records against
 * currentHostList. setChosenHost leaves chosenHostListed alone, so updateTestHubFlag has to run
 * after it, and again after a list change, for that flag to match.
 */
#include "app/service/host_state.h"

#include "app/core/base/analytics_service.h"
#include "app/core/base/app_log.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/base/service_registry.h"
#include "app/service/request_identity.h"

namespace kestro::service {

namespace {

const core::ContextValue<HostState> contextHostState{};

// Walks the records in insertion order and keeps the best so far. The strict "<" lets the earlier
// host win a tie: durations 120, 80, 80 give the second host, not the third.
std::optional<QString> fastestAmong(bool ownTcpOnly) {
    const QStringList& hosts = currentHostList();
    std::optional<QString> best;
    std::int64_t bestDuration = 0;
    for (const auto& [host, record] : hostState().probeRecords) {
        // Status 1 is needed because a running probe still has duration 0 and would otherwise beat
        // every real answer. A negative duration arises when the clock was set back during the
        // probe.
        if (record.status != 1 || record.durationMs < 0) continue;
        if (ownTcpOnly && record.protocol != kOwnTcpKind) continue;
        // Records outlive list changes, so a host that has since left the list must not be picked.
        if (!hosts.contains(host)) continue;
        if (!best || record.durationMs < bestDuration) {
            best = host;
            bestDuration = record.durationMs;
        }
    }
    return best;
}

// The pointer goes into the probeRecords vector: adding a record for a new host may move the
// storage, so don't keep it across startProbeRecord.
ProbeRecord* mutableRecord(const QString& host) {
    for (auto& [name, record] : hostState().probeRecords) {
        if (name == host) return &record;
    }
    return nullptr;
}

}  // namespace

const core::ContextValue<QString> serverApiVersion{QStringLiteral("3")};

HostState& hostState() { return contextHostState.ref(); }

QString chosenHost() { return hostState().chosenHost; }

QString chosenHostKind() { return hostState().chosenHostKind; }

bool validHost() { return hostState().validHost; }

void setValidHost(bool valid) { hostState().validHost = valid; }

bool chosenHostListed() { return hostState().chosenHostListed; }

bool preferOwnTcp() { return hostState().preferOwnTcp; }

void setPreferOwnTcp() { hostState().preferOwnTcp = true; }

QStringList& currentHostList() {
    auto& state = hostState();
    // After this copy the two lists are separate: a later change to storedHostList does not show
    // here, and edits through the returned reference do not reach the stored list.
    if (!state.currentHostList) state.currentHostList = state.storedHostList;
    return *state.currentHostList;
}

QString hostKind(const QString& address) {
    // An empty address counts as http, not as own TCP, so having no chosen host still yields an
    // API version.
    if (!address.isEmpty() && !address.startsWith(QLatin1String("http"))) return kOwnTcpKind;
    const QString version = serverApiVersion.get();
    return version.isEmpty() ? QStringLiteral("3") : version;
}

QString hostKind() { return hostKind(chosenHost()); }

void setChosenHost(const QString& host) {
    auto& state = hostState();
    // Repeated calls with the same host send no second event. They also don't refresh
    // chosenHostKind if serverApiVersion has changed in between.
    if (host == state.chosenHost) return;
    state.chosenHost = host;
    state.chosenHostKind = hostKind(host);
    if (auto* analytics = core::services().find<core::AnalyticsService>()) {
        analytics->logAnalyticsEvent(QStringLiteral("chosen_domain"),
                                     core::Json{{"host", core::toStd(host)}});
    }
    core::mergeLogAttributes(core::Json{{"chosen_domain", core::toStd(host)}});
}

void updateTestHubFlag(const QString& host) {
    const bool listed = currentHostList().contains(host);
    // Set before the analytics check below, so the flag is right even when that service is not
    // ready.
    hostState().chosenHostListed = listed;
    // Events name the stored test host while one is in use.
    auto& registry = core::services();
    if (!registry.isReadyNow<core::AnalyticsService>()) return;
    if (auto* analytics = registry.find<core::AnalyticsService>()) {
        const QString pinned = pinnedHostPreference();
        analytics->setDefaultEventParameters(core::Json{
            {"test_hub", listed || pinned.isEmpty() ? core::Json(nullptr) : core::Json(core::toStd(pinned))}});
    }
}

void updateTestHubFlag() { updateTestHubFlag(chosenHost()); }

const ProbeRecord* probeRecord(const QString& host) { return mutableRecord(host); }

std::int64_t startProbeRecord(const QString& host, std::int64_t nowMs) {
    ProbeRecord fresh{nowMs, 0, 0,
                      hostKind(host) == kOwnTcpKind ? kOwnTcpKind : QStringLiteral("http")};
    // Overwriting in place keeps the host's position, which decides ties in fastestAmong, and
    // takes the host out of the running until it answers again.
    if (auto* record = mutableRecord(host)) {
        *record = fresh;
    } else {
        hostState().probeRecords.emplace_back(host, fresh);
    }
    return nowMs;
}

void markProbeAnswered(const QString& host, std::int64_t startMs, std::int64_t nowMs) {
    auto* record = mutableRecord(host);
    // Example: probes start at 1000 and 1500. The answer to the first finds start 1500 and is
    // dropped; the answer to the second at 1720 stores 220.
    if (!record || record->startMs != startMs) return;  // a newer probe replaced this one
    record->durationMs = nowMs - startMs;
    record->status = 1;
}

void markProbeFailed(const QString& host) {
    if (auto* record = mutableRecord(host)) record->status = -1;
}

std::optional<QString> fastestAnsweredHost() { return fastestAmong(false); }

std::optional<QString> fastestQvnHost() { return fastestAmong(true); }

QStringList builtInHubHosts() {
    // Our own placeholders under a reserved name: a deployment lists its real hosts.
    static const QStringList kBuiltIn = {
        QStringLiteral("https://api1.kestrovpn.example"),
        QStringLiteral("https://api2.kestrovpn.example"),
        QStringLiteral("https://api3.kestrovpn.example"),
        QStringLiteral("https://api4.kestrovpn.example"),
        QStringLiteral("https://api5.kestrovpn.example"),
        QStringLiteral("https://api6.kestrovpn.example"),
        QStringLiteral("https://edge1.kestrovpn.example:8443"),
        QStringLiteral("https://edge2.kestrovpn.example:8443"),
        QStringLiteral("https://edge3.kestrovpn.example:8443"),
        QStringLiteral("tcp://relay.kestrovpn.example:637"),
    };
    const auto& profile = core::deploymentProfile();
    // A configured list replaces the built-in one as a whole; the two are not merged.
    return profile.has(core::ProfileKey::ApiHosts) ? profile.stringList(core::ProfileKey::ApiHosts)
                                                   : kBuiltIn;
}

void reportToErrorService(const core::Json& /*report*/) {}

}  // namespace kestro::service
