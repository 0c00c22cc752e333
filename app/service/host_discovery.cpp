/*
 * Finds an API host that answers and keeps the host lists up to date. A discovery run goes through
 * groups of candidates, from the current list over pages that name hosts to the built-in ones, and
 * races the hosts of each group; the first acceptable answer claims the shared host state. Failed
 * probes collect in a Run, which feeds the report to the server, and the server's answer may
 * replace the lists. All outside effects go through DiscoveryPorts, while the chosen host, its
 * validity and the lists live in the shared host state. Stored lists should be loaded before the
 * first run, because the working needle list is copied from them once.
 */
#include "app/service/host_discovery.h"

#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/remote_log_service.h"
#include "app/core/base/secret_masking.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/base/signed_in_user.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/service/api_client.h"
#include "app/service/host_address.h"
#include "app/service/host_state.h"
#include "app/service/needle_page.h"
#include "app/service/public_address.h"

#include <algorithm>
#include <cmath>

namespace kestro::service {

namespace {

const core::Logger hostDiscoveryLog("HostDiscovery");

const QString kHostListKey = QStringLiteral("hostList");
const QString kNeedleListKey = QStringLiteral("needleList");
const QString kPinnedHostKey = QStringLiteral("host");
const QString kChannelKey = QStringLiteral("resetChannel");
const QString kDefaultChannel = QStringLiteral("seo");
const QString kReportPath = QStringLiteral("/api/v3/hub/report");
const QString kLegacyReportPath = QStringLiteral("/api/v2/domain/report");
constexpr double kDefaultCheckPeriodMinutes = 2;
constexpr qsizetype kShownMalformedHostLength = 80;

const QStringList kBuiltInNeedlePages = {
    QStringLiteral("https://code.example.org/kestro/hubs/blob/main/hubs.txt"),
    QStringLiteral("https://code.example.org/kestro/mirror/blob/main/hubs.txt"),
    QStringLiteral("https://notes.example.org/kestro/hub-list"),
    QStringLiteral("https://blog.example.org/kestro/where-to-find-us"),
    QStringLiteral("https://social.example.org/@kestro/hub-list"),
};

const core::ContextValue<std::shared_ptr<HostDiscovery>> contextDiscovery{};

QString probeHostOf(const core::Json& result) {
    return core::jsonString(result, "host");
}

// Keeps the order of first appearance and drops empty texts, duplicates and entries that are not
// strings. Anything but an array gives an empty list.
QStringList textList(const core::Json& value) {
    QStringList list;
    if (!value.is_array()) return list;
    for (const auto& entry : value) {
        const QString text = entry.is_string() ? core::jsonText(entry) : QString();
        if (!text.isEmpty() && !list.contains(text)) list << text;
    }
    return list;
}

core::Json jsonList(const QStringList& list) {
    core::Json out = core::Json::array();
    for (const auto& entry : list) out.push_back(core::toStd(entry));
    return out;
}

// A missing error object and a missing key both give JSON null, so callers need just one test for
// absence.
core::Json errorField(const core::Json& result, std::string_view key) {
    if (!result.contains("error") || !result["error"].is_object()) return nullptr;
    const auto& error = result["error"];
    return error.contains(key) ? error[std::string(key)] : core::Json(nullptr);
}

// Hosts that pages and report answers name; whatever is not a host address is dropped.
QStringList wellFormedHosts(const QStringList& hosts, const QString& source) {
    QStringList kept;
    for (const QString& host : hosts) {
        if (isWellFormedHostAddress(host)) {
            kept << host;
            continue;
        }
        // The text comes from a page or an answer, so it is cut to 80 characters and its
        // whitespace collapsed to keep the log entry short and on one line.
        hostDiscoveryLog.warning(QStringLiteral("dropped a malformed host from %1: %2")
                                     .arg(source, host.left(kShownMalformedHostLength).simplified()));
    }
    return kept;
}

// Merges "a|b|c" before `stored`; the new list when its set differs, else none.
std::optional<QStringList> mergedConfiguredList(const QString& configured, const QStringList& stored) {
    if (configured.isEmpty()) return std::nullopt;
    QStringList merged;
    for (const QString& entry : configured.split(QLatin1Char('|'), Qt::SkipEmptyParts) + stored) {
        if (!merged.contains(entry)) merged << entry;
    }
    // Sets are compared, so a new order alone is no change: "b|a" with stored a, b gives none and
    // saves a write. With "a|b" and stored b, c the result is a, b, c.
    const QSet<QString> before(stored.begin(), stored.end());
    if (QSet<QString>(merged.begin(), merged.end()) == before) return std::nullopt;
    return merged;
}

// In a pinned run the pinned host stays chosen whatever the race claimed.
QCoro::Task<> keepPinned(bool pinned, QString host) {
    if (pinned) {
        setChosenHost(host);
        updateTestHubFlag();
    }
    co_return;
}

}  // namespace

// State of one discovery run, shared with the claim callback and with verifyReportedHubs, which
// can go on after the run has returned. The failures pile up across groups so that later groups
// can skip those hosts. claimTask holds the caller's claim work, started at the claim and awaited
// at the end of the run.
struct HostDiscovery::Run {
    bool pinned = false;
    std::vector<core::Json> failed;
    std::vector<core::Json> results;
    bool claimCalled = false;
    std::optional<QCoro::Task<>> claimTask;
    [[nodiscard]] QSet<QString> failedHosts() const {
        QSet<QString> hosts;
        for (const auto& result : failed) hosts.insert(probeHostOf(result));
        return hosts;
    }
};

QString hostOutcomeText(HostOutcome outcome) {
    switch (outcome) {
    case HostOutcome::Throttled: return QStringLiteral("HostOutcome.throttled");
    case HostOutcome::Kept: return QStringLiteral("HostOutcome.kept");
    case HostOutcome::Claimed: return QStringLiteral("HostOutcome.claimed");
    case HostOutcome::Failed: return QStringLiteral("HostOutcome.failed");
    }
    return {};
}

// A profile that has the channel map replaces the built-in choice entirely: a channel absent from
// that map gets no hosts, even the default channel.
QStringList channelHubHosts(const QString& channel) {
    const auto& profile = core::deploymentProfile();
    if (profile.has(core::ProfileKey::ChannelHubHosts)) {
        const core::Json map = profile.json(core::ProfileKey::ChannelHubHosts);
        const std::string key = core::toStd(channel);
        if (!map.is_object() || !map.contains(key)) return {};
        return textList(map[key]);
    }
    if (channel != kDefaultChannel) return {};
    // The default channel's hubs: three of the built-in hosts, in this order.
    const QStringList hubs = builtInHubHosts();
    if (hubs.size() < 3) return hubs;
    return {hubs[1], hubs[2], hubs[0]};
}

// Follows the same rule as channelHubHosts: the profile's map if there is one, otherwise just the
// default channel. A change to one of them has to be made in the other too.
std::vector<std::pair<QString, QStringList>> allChannelHubHosts() {
    std::vector<std::pair<QString, QStringList>> channels;
    const auto& profile = core::deploymentProfile();
    if (profile.has(core::ProfileKey::ChannelHubHosts)) {
        const core::Json map = profile.json(core::ProfileKey::ChannelHubHosts);
        if (!map.is_object()) return channels;
        for (const auto& [channel, hosts] : map.items()) {
            channels.emplace_back(core::fromStd(channel), textList(hosts));
        }
        return channels;
    }
    channels.emplace_back(kDefaultChannel, channelHubHosts(kDefaultChannel));
    return channels;
}

QStringList builtInNeedlePages() {
    return core::deploymentProfile().stringList(core::ProfileKey::HostListPages,
                                                kBuiltInNeedlePages);
}

// A "mark" field is what tells a good answer from a failed one. An empty result, from a probe
// whose answer handling threw, counts as neither, so it is not reported as a failed host.
bool isFailedProbe(const std::optional<core::Json>& result) {
    return result && result->is_object() && !result->contains("mark") &&
           result->contains("host") && (*result)["host"].is_string();
}

// Negative means that a sorts first. The higher status wins: 1 against 0 gives 0 - 1 = -1. Equal
// non-zero statuses are decided by the shorter duration. A host without a record counts as status
// 0, and two such hosts tie, since they have no duration worth comparing.
int compareProbeRecords(const QString& a, const QString& b) {
    const ProbeRecord* left = probeRecord(a);
    const ProbeRecord* right = probeRecord(b);
    const int leftStatus = left ? left->status : 0;
    const int rightStatus = right ? right->status : 0;
    if (leftStatus != rightStatus) return rightStatus - leftStatus;
    if (leftStatus == 0) return 0;
    const auto leftDuration = left ? left->durationMs : 0;
    const auto rightDuration = right ? right->durationMs : 0;
    return leftDuration < rightDuration ? -1 : (leftDuration > rightDuration ? 1 : 0);
}

// The sort must be stable: hosts that tie, such as those never probed, keep the order the list
// gave them.
QStringList& sortByProbeResult(QStringList& hosts) {
    std::stable_sort(hosts.begin(), hosts.end(), [](const QString& a, const QString& b) {
        return compareProbeRecords(a, b) < 0;
    });
    return hosts;
}

std::optional<QString> fastestHttpHost() {
    auto& state = hostState();
    const QStringList& hosts = currentHostList();
    // The cached host holds only while it is listed. One that the second pass below found outside
    // the list is therefore searched again at the next call, which lets a listed host take over
    // once it has answered.
    if (state.cachedHttpHost && hosts.contains(*state.cachedHttpHost)) return state.cachedHttpHost;
    state.cachedHttpHost.reset();
    const auto fastest = [](bool listedOnly, const QStringList& listed) {
        std::optional<QString> best;
        std::int64_t bestDuration = 0;
        for (const auto& [host, record] : hostState().probeRecords) {
            if (record.status != 1 || !host.startsWith(QLatin1String("http"))) continue;
            if (listedOnly && !listed.contains(host)) continue;
            if (!best || record.durationMs < bestDuration) {
                best = host;
                bestDuration = record.durationMs;
            }
        }
        return best;
    };
    // Listed hosts come first even when an unlisted one was faster; the whole record table is
    // searched only if no listed host has status 1.
    auto best = fastest(true, hosts);
    if (!best) best = fastest(false, hosts);
    state.cachedHttpHost = best;
    return best;
}

// Wires the ports to the real services. The service and the preference store are looked up inside
// each port at call time, so the ports can be built before either exists; a missing one gives an
// error, an empty result or a default instead of a throw.
DiscoveryPorts defaultDiscoveryPorts() {
    DiscoveryPorts ports;
    ports.ping = [](QString host, milliseconds limit) -> QCoro::Task<ApiOutcome<core::Json>> {
        auto client = core::services().share<ApiClient>();  // shared: used after waits
        if (!client) co_return ApiOutcome<core::Json>{apiExceptionFromError(core::Json::object())};
        auto ping = pingHost(*client, limit, host);
        co_return co_await ping;
    };
    ports.fetchPage = [](QString page,
                         std::optional<milliseconds> limit) -> QCoro::Task<QStringList> {
        auto client = core::services().share<ApiClient>();  // shared: used after waits
        if (!client) co_return QStringList();
        auto fetch = fetchNeedlePage(*client, page, limit);
        co_return co_await fetch;
    };
    ports.postReport = [](core::Json body) -> QCoro::Task<core::Json> {
        auto client = core::services().share<ApiClient>();  // shared: used after waits
        // The "error" field makes reportInvalidHosts return a failed outcome, so a missing client
        // changes no lists.
        if (!client) co_return core::Json{{"error", core::Json::object()}};
        RequestOptions options;
        options.params = std::move(body);
        auto request = apiRequest(*client, choosePath(kReportPath, kLegacyReportPath), std::move(options));
        co_return co_await request;
    };
    ports.saveList = [](QString key, QStringList list) -> QCoro::Task<bool> {
        auto write = core::secureStoreWrite(key, core::dumpJson(jsonList(list)));
        co_return co_await write;
    };
    ports.readList = [](QString key) -> QCoro::Task<std::optional<core::Json>> {
        auto read = core::secureStoreReadJson(key);
        co_return co_await read;
    };
    ports.legacyList = [](QString key) -> std::optional<QStringList> {
        auto* store = core::readyPreferenceStore();
        return store ? store->getPreferenceStringList(key) : std::nullopt;
    };
    ports.pinnedHost = [] {
        auto* store = core::readyPreferenceStore();
        return store ? store->getPreferenceString(kPinnedHostKey).value_or(QString()) : QString();
    };
    ports.channel = [] {
        auto* store = core::readyPreferenceStore();
        return store ? store->getPreferenceString(kChannelKey).value_or(kDefaultChannel)
                     : kDefaultChannel;
    };
    // The composition root hands in the tunnel state and the ad catalogue's failed units;
    // until then the tunnel counts as off and no unit as failed.
    ports.vpnConnected = core::unsetHook("DiscoveryPorts.vpnConnected", [] { return false; });
    ports.pingCountry = [](QString country) { core::Translator::instance().setDetectedCountry(country); };
    ports.userToken = [] { return core::jsonString(core::signedInUser.get(), "token"); };
    ports.failedAdUnits =
        core::unsetHook("DiscoveryPorts.failedAdUnits", [] { return QStringList(); });
    ports.report = [](const core::Json& report) { reportToErrorService(report); };
    ports.now = [] { return QDateTime::currentDateTimeUtc(); };
    return ports;
}

HostDiscovery::HostDiscovery(DiscoveryPorts ports, DiscoveryLimits limits)
    : ports_(std::move(ports)), limits_(limits) {}

std::shared_ptr<HostDiscovery> HostDiscovery::current() {
    auto& slot = contextDiscovery.ref();
    // The object has to be owned by a shared_ptr: its coroutines call shared_from_this, which
    // throws for an object that is not.
    if (!slot) slot = std::make_shared<HostDiscovery>(defaultDiscoveryPorts());
    return slot;
}

void HostDiscovery::setCurrent(std::shared_ptr<HostDiscovery> discovery) {
    contextDiscovery.set(std::move(discovery));
}

// The working list is copied from the stored one at first use. Later changes to the stored list do
// not reach it by themselves, which is why sendInvalidHostReport sets both.
QStringList& HostDiscovery::currentNeedleList() {
    if (!currentNeedleList_) currentNeedleList_ = storedNeedleList_;
    return *currentNeedleList_;
}

std::int64_t HostDiscovery::nowMs() const {
    return ports_.now().toMSecsSinceEpoch();
}

// A report is on unless its switch is present and falsy; missing or malformed switches leave it
// on.
bool HostDiscovery::reportSwitch(std::string_view name) const {
    const core::Json switches = core::remoteLogEventSwitches.get();
    if (!switches.is_object() || !switches.contains(name)) return true;
    return core::isTruthyConfigValue(switches[std::string(name)]);
}

void HostDiscovery::reportGroupFailure(const QStringList& entries, const QString& name) {
    if (!reportSwitch("domain_error_group")) return;
    ports_.report(core::Json{{"message", core::toStd(QStringLiteral("Group domains failed: ") + name)},
                             {"invalid_hosts", jsonList(entries)}});
}

// Probes one host and gives the answer when it has a "mark", otherwise an object with the host and
// the error fields. The result is empty only if handling the answer threw. onResult runs before
// the task finishes, so a race can claim a host long before anybody awaits the probe.
ProbeTask HostDiscovery::probeHost(QString host, std::function<void(const core::Json&)> onResult,
                                   std::optional<milliseconds> limit) {
    // Kept in the coroutine frame so that the object outlives the waits; the other member
    // coroutines do the same.
    auto self = shared_from_this();
    const std::int64_t start = startProbeRecord(host, nowMs());
    // Once there is a valid host, the caller's limit gives way to the normal probe limit. This is
    // decided when the probe starts, not when the answer comes.
    const milliseconds effective = validHost() ? limits_.probe : limit.value_or(limits_.probe);

    // Both start as empty objects so that a ping that throws still runs through the code below.
    // Without a "mark" it counts as a failed probe, and without a country code it sets no country.
    core::Json answer = core::Json::object();
    core::Json result = core::Json::object();
    try {
        auto ping = ports_.ping(host, effective);
        const auto outcome = co_await ping;
        if (outcome.ok()) {
            answer = outcome.data().is_object() ? outcome.data() : core::Json::object();
            result = answer;
        } else {
            const auto& errorMap = outcome.error().errorMap();
            result = core::Json{{"error", errorMap ? *errorMap : core::Json::object()}};
        }
    } catch (const std::exception& error) {
        hostDiscoveryLog.warning(
            QStringLiteral("probe of %1 broke: %2").arg(host, QString::fromUtf8(error.what())));
    }

    if (!ports_.vpnConnected()) {
        // Whatever answered may not be the service: only a country code counts.
        if (const auto country = parseCountryCode(core::jsonString(answer, "country_code"))) {
            ports_.pingCountry(*country);
        }
    }
    try {
        markProbeAnswered(host, start, nowMs());
        core::logDebug(host + QStringLiteral(" response ") + core::maskSecretsInText(core::dumpJson(result)));
        if (!result.contains("mark")) {
            core::Json failed{{"host", core::toStd(host)}};
            for (const auto& [key, value] : result.items()) failed[key] = value;
            // discoverHosts passes on only failures that have a message, so an error object
            // without one gets a general text here. A probe that threw has no error object and
            // stays without a message.
            if (failed.contains("error") && failed["error"].is_object() &&
                !failed["error"].contains("message")) {
                failed["error"]["message"] =
                    core::toStd(translateFirstOf({QStringLiteral("error_9500")}, {}));
            }
            result = std::move(failed);
            markProbeFailed(host);
            if (reportSwitch("domain_error_single")) {
                ports_.report(core::Json{
                    {"message", core::toStd(QStringLiteral("Single Domain Failed: ") + host)},
                    {"reason", errorField(result, "reason")}});
            }
        }
        if (onResult) onResult(result);
        co_return result;
    } catch (const std::exception& error) {
        hostDiscoveryLog.warning(
            QStringLiteral("probe of %1 failed: %2").arg(host, QString::fromUtf8(error.what())));
    }
    co_return std::nullopt;
}

// An https answer has to wait while own-TCP probes are running and own TCP is preferred. The
// preference is read at each call, so turning it off during a race ends the hold.
bool HostDiscovery::RaceState::holdsHttps() const {
    return runningOwnTcp > 0 && preferOwnTcp();
}

// One probe of a race with the race's answer handling and, for own-TCP hosts, the completion
// step that may release a held https winner.
ProbeTask HostDiscovery::raceProbe(QString host, std::shared_ptr<RaceState> race,
                                   std::function<void(const QString&)> claim, bool acceptAfterValid,
                                   std::optional<milliseconds> limit) {
    auto self = shared_from_this();
    const bool ownTcp = hostKind(host) == kOwnTcpKind;
    // Evaluated at the time of the answer, not at the start: another race may have found a valid
    // host in the meantime. acceptAfterValid lets this race replace such a host.
    const auto ignored = [race, acceptAfterValid] {
        return race->claimed || (!acceptAfterValid && validHost());
    };
    // With own TCP preferred, take own-TCP host A and https hosts B and C. B answers first and is
    // held as the winner, and C is dropped because a winner exists. If A then answers with a mark,
    // A is claimed at once; if A fails, the count falls from 1 to 0 and B is claimed below.
    auto onResult = [host, race, claim, ignored, ownTcp](const core::Json& result) {
        if (ignored() || !result.contains("mark")) return;
        if (!ownTcp && race->holdsHttps()) {
            if (!race->winner) race->winner = host;
            return;
        }
        claim(host);
    };
    auto probe = probeHost(host, onResult, limit);
    ProbeResult result = co_await probe;
    // The count drops only after the probe's own answer was handled. A successful own-TCP host has
    // claimed the race by then, so the release below finds it claimed and leaves the held https
    // host alone.
    if (ownTcp && race->runningOwnTcp > 0) --race->runningOwnTcp;
    // Released once the hold ends: the last own-TCP probe ended, or the preference went away.
    if (race->winner && !race->holdsHttps() && !ignored()) claim(*race->winner);
    co_return result;
}

// Starts a probe for each candidate and returns the tasks without waiting for them. The claim
// comes through the callbacks; callers await the tasks to learn which hosts failed. No hosts
// argument means the current list, while an empty list really means no candidates.
std::vector<ProbeTask> HostDiscovery::raceHosts(std::function<void()> onClaim, bool pinned,
                                                bool acceptAfterValid,
                                                std::optional<QStringList> hosts,
                                                std::optional<milliseconds> limit) {
    const QStringList candidates = hosts ? *hosts : currentHostList();
    auto race = std::make_shared<RaceState>();
    // Counted before the first probe is created, because a QCoro coroutine runs at once up to its
    // first wait. Counting along the way could release an https host before all own-TCP probes are
    // known.
    race->runningOwnTcp = static_cast<int>(
        std::count_if(candidates.begin(), candidates.end(),
                      [](const QString& host) { return hostKind(host) == kOwnTcpKind; }));
    std::weak_ptr<HostDiscovery> weak = weak_from_this();
    // Shared by all probes of the race. The flag is set before anything else, so the first claim
    // wins and later calls do nothing.
    auto claim = [weak, race, onClaim, pinned](const QString& host) {
        if (race->claimed) return;
        race->claimed = true;
        setChosenHost(host);
        setValidHost(true);
        updateTestHubFlag();
        auto& stored = hostState().storedHostList;
        // A pinned host is not added to the stored list. The save is started without waiting,
        // since this callback is not a coroutine and cannot await it.
        if (!pinned && !stored.contains(chosenHost())) {
            stored << chosenHost();
            if (auto self = weak.lock()) core::spawnGuarded(self->saveHostList());
        }
        if (onClaim) onClaim();
    };
    std::vector<ProbeTask> probes;
    probes.reserve(candidates.size());
    for (const QString& host : candidates) {
        probes.push_back(raceProbe(host, race, claim, acceptAfterValid, limit));
    }
    return probes;
}

// Reads all pages side by side and returns the probes they led to. Every fetch is started before
// the first is awaited, so awaiting them in order costs no more than the slowest page. Each page's
// hosts begin racing as soon as that page is read, without waiting for the others.
QCoro::Task<std::vector<ProbeTask>> HostDiscovery::fetchNeedleHostsAndRace(
    QStringList pages, std::function<void()> onClaim, bool pinned,
    std::shared_ptr<QSet<QString>> knownHosts, std::optional<milliseconds> limit) {
    auto self = shared_from_this();
    auto collected = std::make_shared<std::vector<ProbeTask>>();
    std::vector<QCoro::Task<>> fetches;
    for (const QString& page : pages) {
        fetches.push_back(racePageHosts(page, onClaim, pinned, knownHosts, limit, collected));
    }
    for (auto& fetch : fetches) co_await fetch;
    co_return std::move(*collected);
}

// Races the hosts of one page that are not yet known. knownHosts begins with the hosts that failed
// in this run and is shared by the pages, so a host named on two pages is probed once.
QCoro::Task<> HostDiscovery::racePageHosts(QString page, std::function<void()> onClaim, bool pinned,
                                           std::shared_ptr<QSet<QString>> knownHosts,
                                           std::optional<milliseconds> limit,
                                           std::shared_ptr<std::vector<ProbeTask>> collected) {
    auto self = shared_from_this();
    QStringList hosts;
    try {
        auto fetch = ports_.fetchPage(page, limit);
        hosts = co_await fetch;
    } catch (...) {
        co_return;  // a page that breaks yields no hosts
    }
    QStringList fresh;
    QSet<QString> freshSet;  // a page may name many hosts
    for (const QString& host : wellFormedHosts(hosts, page)) {
        if (knownHosts->contains(host) || freshSet.contains(host)) continue;
        freshSet.insert(host);
        fresh << host;
    }
    // Checked after the wait, because a host from a faster page may have become valid meanwhile
    // and this page's hosts are then not needed.
    if (fresh.isEmpty() || validHost()) co_return;
    // No wait lies between the lookup above and this insert, so another page's coroutine on the
    // same thread cannot slip in and race the same host.
    for (const QString& host : fresh) knownHosts->insert(host);
    currentHostList() << fresh;
    for (auto& probe : raceHosts(onClaim, pinned, false, fresh, limit)) {
        collected->push_back(std::move(probe));
    }
}

// Tries the groups in order and stops after the first one that leaves a valid host. Claimed means
// that a race of this run chose a host, Kept that the valid host came without such a claim, Failed
// that none is valid at the end, and Throttled that nothing was tried. onFailures is called only
// after all groups have gone by without a valid host.
QCoro::Task<HostOutcome> HostDiscovery::discoverHosts(std::function<QCoro::Task<>()> onClaim,
                                                      FailuresCallback onFailures, bool pinned,
                                                      std::optional<milliseconds> throttle) {
    auto self = shared_from_this();
    const QDateTime now = ports_.now();
    // The first call counts as if a run had just happened, so with a throttle it only starts the
    // clock. With 2 minutes, a first call at 10:00 is throttled and so is one at 10:01, but one at
    // 10:02 runs. A throttled call does not move the time, so frequent calls cannot put off the
    // next run for ever.
    if (!lastDiscoveryTime_) lastDiscoveryTime_ = now;
    if (throttle && lastDiscoveryTime_->addMSecs(throttle->count()) > now) {
        co_return HostOutcome::Throttled;
    }
    lastDiscoveryTime_ = now;

    auto run = std::make_shared<Run>();
    run->pinned = pinned;
    // Each group has its own race and may claim again, but the caller's work starts once per run.
    // The task is stored because this callback cannot wait for it.
    auto claimCallback = [run, onClaim] {
        if (run->claimCalled) return;
        run->claimCalled = true;
        if (onClaim) run->claimTask.emplace(onClaim());
    };
    // The run comes in as a parameter and not as a capture, so the coroutine frame owns it across
    // the wait.
    const auto awaitClaim = [](std::shared_ptr<Run> pending) -> QCoro::Task<> {
        if (!pending->claimTask) co_return;
        try {
            co_await *pending->claimTask;
        } catch (...) {
            // the caller's claim work may fail; the run's outcome stands
        }
        pending->claimTask.reset();
    };
    const auto settled = [run] { return run->claimCalled ? HostOutcome::Claimed : HostOutcome::Kept; };

    enum class GroupKind { Current, Needles, Hosts, BuiltInNeedles };
    struct Group {
        QString name;
        GroupKind kind;
        QStringList entries;
    };
    // The entries are copies taken before the first probe, and the order is the order of trial.
    // Hosts that a run adds to the current list do not change the later groups.
    const std::vector<Group> groups = {
        {QStringLiteral("hub domains"), GroupKind::Current, currentHostList()},
        {QStringLiteral("hub needles"), GroupKind::Needles, currentNeedleList()},
        {QStringLiteral("channel default app hub domains"), GroupKind::Hosts,
         channelHubHosts(ports_.channel())},
        {QStringLiteral("default app hub domains"), GroupKind::Hosts, builtInHubHosts()},
        {QStringLiteral("default app needles"), GroupKind::BuiltInNeedles, builtInNeedlePages()},
    };

    for (std::size_t index = 0; index < groups.size(); ++index) {
        const Group& group = groups[index];
        const bool last = index + 1 == groups.size();
        // The last group gets no group limit, so its probes fall back to the normal probe limit.
        const std::optional<milliseconds> limit =
            last ? std::nullopt : std::optional<milliseconds>(limits_.group);
        std::vector<ProbeTask> probes;

        // An empty group stands for another race over the current list, but only while no host has
        // failed in this run. After a failure it starts nothing, and without entries it is not
        // reported as failed either.
        if (group.kind == GroupKind::Current || group.entries.isEmpty()) {
            if (run->failed.empty()) probes = raceHosts(claimCallback, pinned, true, currentHostList(), limit);
        } else if (group.kind == GroupKind::Hosts) {
            // Hosts that already failed in this run are not probed again. If a and b are the
            // entries and a has failed, only b is raced; if both have failed, the group is
            // reported as failed without a probe.
            const QSet<QString> failedHosts = run->failedHosts();
            QStringList candidates;
            for (const QString& host : group.entries) {
                if (!failedHosts.contains(host)) candidates << host;
            }
            if (candidates.isEmpty()) {
                reportGroupFailure(group.entries, group.name);
                continue;
            }
            currentHostList() << candidates;
            probes = raceHosts(claimCallback, pinned, false, candidates, limit);
        } else {
            QStringList pages = group.entries;
            if (group.kind == GroupKind::BuiltInNeedles) {
                // Pages in the working needle list belong to an earlier group, so only the
                // remaining built-in pages are fetched here.
                pages.removeIf([&](const QString& page) { return currentNeedleList().contains(page); });
                if (pages.isEmpty()) {
                    reportGroupFailure(group.entries, group.name);
                    continue;
                }
            }
            const QSet<QString> failedHosts = run->failedHosts();
            auto known = std::make_shared<QSet<QString>>(failedHosts);
            auto fetched = fetchNeedleHostsAndRace(pages, claimCallback, pinned, known, limit);
            probes = co_await fetched;
            if (probes.empty()) {
                reportGroupFailure(group.entries, group.name);
                continue;
            }
        }

        const bool started = !probes.empty();
        // The probes are already running, so this loop just collects their results in list order.
        // It waits for all of them even after a claim, so that the report below names each host
        // that failed.
        for (auto& probe : probes) {
            ProbeResult result = co_await probe;
            if (!result) continue;
            run->results.push_back(*result);
            if (!isFailedProbe(result)) continue;
            run->failed.push_back(*result);
            // The chosen host may still count as valid from an earlier run. Its failure withdraws
            // that, so the run goes on to the next group unless another host takes over.
            if (probeHostOf(*result) == chosenHost()) setValidHost(false);
        }

        // The report goes out before the caller's claim work is awaited, because its answer may
        // still change the lists and the chosen host. If the report throws, that is only logged
        // and the run still succeeds.
        if (validHost()) {
            try {
                auto report = sendInvalidHostReport(run);
                co_await report;
            } catch (const std::exception& error) {
                hostDiscoveryLog.warning(QStringLiteral("invalid-host report: ") +
                                         QString::fromUtf8(error.what()));
            }
            auto claimed = awaitClaim(run);
            co_await claimed;
            co_return settled();
        }
        if (!group.entries.isEmpty() || started) reportGroupFailure(group.entries, group.name);
    }

    // Gives later requests some host to try, although it is not marked valid.
    if (chosenHost().isEmpty() && !currentHostList().isEmpty()) setChosenHost(currentHostList().first());
    // The recheck starts here and runs beside the failure handling. It is awaited further down,
    // before the outcome is read, because it can still make the saved host valid.
    auto savedHost = recheckSavedHost();
    ports_.report(core::Json{{"message", "All Domains failed"},
                             {"invalid_hosts", invalidHostLists(run->failed)}});
    logToFileLater(QStringLiteral("No valid host, all heartbeat failed"));

    if (onFailures && (!validHost() || !chosenHostListed())) {
        // These three lists run in parallel, one position per distinct error code, each with the
        // first failure of that code and a count. Failures with codes 7, 7 and 9 become two
        // entries whose messages end in " (2)" and " (1)". With a single code the message stays as
        // it is.
        std::vector<core::Json> firsts;
        std::vector<int> counts;
        QStringList codes;
        for (const auto& result : run->failed) {
            const core::Json message = errorField(result, "message");
            if (message.is_null()) continue;
            QString code = core::jsonText(errorField(result, "error_code"));
            if (code.isEmpty()) code = api_code::kOther;
            const qsizetype at = codes.indexOf(code);
            if (at >= 0) {
                ++counts[at];
                continue;
            }
            codes << code;
            firsts.push_back(result);
            counts.push_back(1);
        }
        if (codes.size() > 1) {
            for (std::size_t i = 0; i < firsts.size(); ++i) {
                core::Json error = firsts[i]["error"];
                error["message"] = core::toStd(core::jsonText(error["message"]) +
                                               QStringLiteral(" (%1)").arg(counts[i]));
                firsts[i]["error"] = std::move(error);
            }
        }
        if (!firsts.empty()) onFailures(firsts);
    }

    co_await savedHost;
    auto claimed = awaitClaim(run);
    co_await claimed;
    // A recheck that succeeded counts here too and gives Kept if no race of this run had claimed a
    // host.
    co_return validHost() ? settled() : HostOutcome::Failed;
}

// Builds four arrays in which the same position belongs to the same failure. Missing values are
// filled with null, since leaving them out would shift the later entries against their hosts.
core::Json HostDiscovery::invalidHostLists(const std::vector<core::Json>& failed) {
    core::Json hosts = core::Json::array();
    core::Json messages = core::Json::array();
    core::Json types = core::Json::array();
    core::Json codes = core::Json::array();
    for (const auto& result : failed) {
        hosts.push_back(result.contains("host") ? result["host"] : core::Json(nullptr));
        const core::Json raw = errorField(result, "raw");
        messages.push_back(raw.is_null() ? raw : core::Json(core::toStd(core::jsonText(raw))));
        // The failure's own type (as the request path names it), not the JSON type of its text.
        types.push_back(raw.is_null() ? core::Json(nullptr) : errorField(result, "raw_type"));
        codes.push_back(errorField(result, "error_code"));
    }
    return core::Json{{"hub_invalid", hosts}, {"msg", messages}, {"error_type", types},
                      {"error_code", codes}};
}

void HostDiscovery::logToFileLater(QString message) {
    core::spawnGuarded(core::logToFile(std::move(message)));
}

// Tells the server which hosts failed and takes over the lists it sends back. A failed or refused
// report changes nothing, and an empty or missing list leaves the one in use as it is. New hubs
// replace the current list, after which the chosen host has to be matched to them unless the run
// is pinned.
QCoro::Task<> HostDiscovery::sendInvalidHostReport(std::shared_ptr<Run> run) {
    auto self = shared_from_this();
    core::Json body = invalidHostLists(run->failed);
    const QString token = ports_.userToken();
    if (!token.isEmpty()) body["token"] = core::toStd(token);
    auto request = reportInvalidHosts(std::move(body));
    const auto answer = co_await request;
    if (!answer.ok()) co_return;
    const core::Json& data = answer.data();

    const QStringList needles = data.contains("needle") ? reportedList(data["needle"]) : QStringList();
    const QStringList hubs = data.contains("hub")
                                 ? wellFormedHosts(reportedList(data["hub"]), QStringLiteral("the hub report"))
                                 : QStringList();
    if (!needles.isEmpty()) {
        currentNeedleList() = needles;
        storedNeedleList_ = needles;
        auto save = saveNeedleList();
        co_await save;
    }
    if (hubs.isEmpty()) co_return;
    currentHostList() = hubs;
    updateTestHubFlag();
    // The host in use is missing from the new hubs, so the fastest answered host takes its place.
    // If own TCP is preferred and that host is of another kind, the second lookup may replace it
    // once more.
    if (!chosenHostListed() && !run->pinned) {
        if (const auto fastest = fastestAnsweredHost()) {
            setChosenHost(*fastest);
            updateTestHubFlag();
            if (preferOwnTcp() && chosenHostKind() != kOwnTcpKind) {
                if (const auto qvn = fastestQvnHost()) {
                    setChosenHost(*qvn);
                    updateTestHubFlag();
                }
            }
        }
    }
    if (chosenHostListed() || run->pinned) {
        hostState().storedHostList = currentHostList();
        auto save = saveHostList();
        co_await save;
        co_return;
    }
    // The chosen host is still not among the new hubs, so it is kept beside them: hubs x and y
    // with z in use are saved as x, y and z. Nothing has shown yet that x or y can be reached, and
    // dropping z now could leave no working host.
    hostState().chosenHostListed = true;
    currentHostList() << chosenHost();
    hostState().storedHostList = currentHostList();
    auto save = saveHostList();
    co_await save;
    // Started without waiting, so the run can finish while the new hubs are being probed.
    core::spawnGuarded(verifyReportedHubs(hubs, run));
}

// Differs from textList in that entries of other JSON types are not skipped but turned into text
// first. Empty texts and duplicates are dropped.
QStringList HostDiscovery::reportedList(const core::Json& value) {
    QStringList list;
    if (!value.is_array()) return list;
    for (const auto& entry : value) {
        const QString text = core::jsonText(entry);
        if (!text.isEmpty() && !list.contains(text)) list << text;
    }
    return list;
}

// Probes the server's hubs that have not failed in this run. The race may replace a valid host,
// because the old host is still in use at this point and would otherwise block each claim.
QCoro::Task<> HostDiscovery::verifyReportedHubs(QStringList hubs, std::shared_ptr<Run> run) {
    auto self = shared_from_this();
    const QSet<QString> failedHosts = run->failedHosts();
    QStringList candidates;
    for (const QString& hub : hubs) {
        if (!failedHosts.contains(hub)) candidates << hub;
    }
    for (auto& probe : raceHosts({}, run->pinned, true, candidates, std::nullopt)) {
        ProbeResult result = co_await probe;
        if (isFailedProbe(result)) run->failed.push_back(*result);
    }
    // Only when one of the hubs is now chosen do the lists shrink to the hubs alone, which drops
    // the old host. Otherwise it stays listed beside them.
    if (!hubs.contains(chosenHost())) co_return;
    currentHostList() = hubs;
    hostState().storedHostList = hubs;
    auto save = saveHostList();
    co_await save;
}

// Adds the device facts, posts the report and turns the answer into an outcome. It succeeds only
// if the data has the status "ok".
QCoro::Task<ApiOutcome<core::Json>> HostDiscovery::reportInvalidHosts(core::Json report) {
    auto self = shared_from_this();
    report["device_model"] = core::toStd(core::deviceModelId.get());
    report["device_os_version"] = core::toStd(core::osVersionText());
    const QStringList adUnits = ports_.failedAdUnits();
    if (!adUnits.isEmpty()) report["failed_admob_ids"] = jsonList(adUnits);
    auto request = ports_.postReport(std::move(report));
    const core::Json result = co_await request;
    if (result.contains("error")) co_return ApiOutcome<core::Json>{apiExceptionFromError(result["error"])};
    // An answer without data becomes an empty object, whose missing status then counts as a
    // refusal.
    const core::Json data = result.contains("data") ? result["data"] : core::Json::object();
    if (core::jsonString(data, "status") != QLatin1String("ok")) {
        const QString reason = core::jsonString(data, "reason");
        ApiOutcome<core::Json> refused{ApiException(core::Json(data), reason, reason)};
        co_return refused;
    }
    co_return ApiOutcome<core::Json>{data};
}

// Gives the saved host one more probe with its own time limit, outside any race. No callback is
// passed, so the host state is set here, and only if the answer has a mark.
QCoro::Task<> HostDiscovery::recheckSavedHost() {
    auto self = shared_from_this();
    const QString pinned = ports_.pinnedHost();
    if (pinned.isEmpty()) co_return;
    auto probe = probeHost(pinned, {}, limits_.savedHostRecheck);
    const ProbeResult result = co_await probe;
    if (!result || !result->contains("mark")) co_return;
    setChosenHost(pinned);
    setValidHost(true);
    updateTestHubFlag();
}

QCoro::Task<HostOutcome> HostDiscovery::recheckHostsOnResume() {
    auto self = shared_from_this();
    const QString pinnedHost = ports_.pinnedHost();
    // The run counts as pinned only if the saved host is also the one in use; after a switch to
    // another host it is an ordinary run.
    const bool pinned = !pinnedHost.isEmpty() && pinnedHost == chosenHost();
    const double configured = core::remoteConfigNumber("domain_check_period", kDefaultCheckPeriodMinutes);
    // Only whole minutes are accepted: 3 gives 180000 ms, while 2.5 falls back to the default of 2
    // and gives 120000 ms.
    const double minutes = configured == std::floor(configured) ? configured : kDefaultCheckPeriodMinutes;
    const auto period = milliseconds(static_cast<qint64>(minutes * 60'000));
    // The lambda is not a coroutine itself. It hands copies to keepPinned, whose frame then owns
    // them, so the work does not depend on the lambda's lifetime.
    auto keepPinnedHost = [pinned, pinnedHost] { return keepPinned(pinned, pinnedHost); };
    auto run = discoverHosts(keepPinnedHost, {}, pinned, period);
    co_return co_await run;
}

// Merges the configured entries into the stored lists and saves a list only if its set of entries
// changed. Configured entries go first, but saveHostList then sorts the hosts by probe result, so
// for hosts that order only decides between ties.
QCoro::Task<> HostDiscovery::applyConfiguredHostLists() {
    auto self = shared_from_this();
    const auto& config = core::RemoteConfig::current();
    if (auto hosts = mergedConfiguredList(config.text("hub_domains"), hostState().storedHostList)) {
        hostState().storedHostList = *hosts;
        auto save = saveHostList();
        co_await save;
    }
    if (auto needles = mergedConfiguredList(config.text("hub_needles"), storedNeedleList_)) {
        storedNeedleList_ = *needles;
        auto save = saveNeedleList();
        co_await save;
    }
}

// Fills the stored lists at start. Both reads are begun before the first is awaited, and each has
// its own catch, so a broken read of one list does not lose the other.
QCoro::Task<> HostDiscovery::loadHostLists() {
    auto self = shared_from_this();
    auto hostRead = ports_.readList(kHostListKey);
    auto needleRead = ports_.readList(kNeedleListKey);
    // The older preference list is used only when the secure store gave nothing, which includes a
    // read that threw. A stored value that is not an array gives an empty list without that
    // fallback.
    const auto read = [this](std::optional<core::Json> stored, const QString& key) {
        QStringList list;
        if (stored && stored->is_array()) {
            for (const auto& entry : *stored) list << core::jsonText(entry);
        } else if (!stored) {
            list = ports_.legacyList(key).value_or(QStringList());
        }
        return list;
    };
    std::optional<core::Json> hosts;
    std::optional<core::Json> needles;
    try {
        hosts = co_await hostRead;
    } catch (...) {
    }
    try {
        needles = co_await needleRead;
    } catch (...) {
    }
    // An empty result does not overwrite the list already held.
    if (const QStringList list = read(hosts, kHostListKey); !list.isEmpty()) {
        hostState().storedHostList = list;
    }
    if (const QStringList list = read(needles, kNeedleListKey); !list.isEmpty()) {
        storedNeedleList_ = list;
    }
}

// Sorts the stored hosts so that the best probe results come first at the next start. The sorted
// order is put back into the shared state before the write begins, so memory and store agree even
// while the write is running.
QCoro::Task<> HostDiscovery::saveHostList() {
    auto self = shared_from_this();
    QStringList sorted = hostState().storedHostList;
    sortByProbeResult(sorted);
    hostState().storedHostList = sorted;
    auto save = ports_.saveList(kHostListKey, sorted);
    co_await save;
}

// Unlike hosts, needle pages have no probe records and are saved in the order they are held.
QCoro::Task<> HostDiscovery::saveNeedleList() {
    auto self = shared_from_this();
    auto save = ports_.saveList(kNeedleListKey, storedNeedleList_);
    co_await save;
}

}  // namespace kestro::service
