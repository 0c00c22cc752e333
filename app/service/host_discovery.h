#pragma once

#include "app/core/base/hook.h"
#include "app/core/base/json.h"
#include "app/service/api_result.h"
#include "app/service/host_state.h"

#include <QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestro::service {

using std::chrono::milliseconds;

enum class HostOutcome { Throttled, Kept, Claimed, Failed };
// "HostOutcome." and the value name.
[[nodiscard]] QString hostOutcomeText(HostOutcome outcome);

struct DiscoveryLimits {  // tests pass shorter ones
    milliseconds probe = std::chrono::seconds(60);  // once a host is valid, and without a limit
    milliseconds group = std::chrono::seconds(30);
    milliseconds savedHostRecheck = std::chrono::seconds(10);
};

// What discovery needs of the request path, the stores and other subsystems; tests script
// races by replacing them.
struct DiscoveryPorts {
    // The ping of one host: its data map or the ApiException.
    std::function<QCoro::Task<ApiOutcome<core::Json>>(QString host, milliseconds limit)> ping;
    std::function<QCoro::Task<QStringList>(QString page, std::optional<milliseconds> limit)>
        fetchPage;
    // The invalid-host report: the result map of the request path.
    std::function<QCoro::Task<core::Json>(core::Json body)> postReport;
    // Encrypted-store entries holding JSON lists.
    std::function<QCoro::Task<bool>(QString key, QStringList list)> saveList;
    std::function<QCoro::Task<std::optional<core::Json>>(QString key)> readList;
    // Preference string lists of older versions.
    std::function<std::optional<QStringList>(QString key)> legacyList;
    std::function<QString()> pinnedHost;  // the preference "host"
    std::function<QString()> channel;     // the distribution channel
    std::function<bool()> vpnConnected;
    std::function<void(QString country)> pingCountry;  // a ping answer named the country
    std::function<QString()> userToken;
    std::function<QStringList()> failedAdUnits;
    std::function<void(const core::Json& report)> report;
    std::function<QDateTime()> now;

    // Every hook by name, for the wiring check.
    template <typename Visit>
    static constexpr void forEachHook(Visit&& visit) {
        visit("ping", &DiscoveryPorts::ping);
        visit("fetchPage", &DiscoveryPorts::fetchPage);
        visit("postReport", &DiscoveryPorts::postReport);
        visit("saveList", &DiscoveryPorts::saveList);
        visit("readList", &DiscoveryPorts::readList);
        visit("legacyList", &DiscoveryPorts::legacyList);
        visit("pinnedHost", &DiscoveryPorts::pinnedHost);
        visit("channel", &DiscoveryPorts::channel);
        visit("vpnConnected", &DiscoveryPorts::vpnConnected);
        visit("pingCountry", &DiscoveryPorts::pingCountry);
        visit("userToken", &DiscoveryPorts::userToken);
        visit("failedAdUnits", &DiscoveryPorts::failedAdUnits);
        visit("report", &DiscoveryPorts::report);
        visit("now", &DiscoveryPorts::now);
    }
};
static_assert(core::listsEveryHook<DiscoveryPorts>());

// The real ports of the calling execution context.
[[nodiscard]] DiscoveryPorts defaultDiscoveryPorts();

// Built-in candidates (the hub hosts are builtInHubHosts() of host_state.h); the deployment
// profile's "channel_hub_hosts" and "host_list_pages" replace them.
[[nodiscard]] QStringList channelHubHosts(const QString& channel);
// Every channel that has hub hosts, with them, in the order the configuration lists them.
[[nodiscard]] std::vector<std::pair<QString, QStringList>> allChannelHubHosts();
[[nodiscard]] QStringList builtInNeedlePages();

// A result that is not none, has no "mark" and names its host.
[[nodiscard]] bool isFailedProbe(const std::optional<core::Json>& result);
[[nodiscard]] int compareProbeRecords(const QString& a, const QString& b);
QStringList& sortByProbeResult(QStringList& hosts);
[[nodiscard]] std::optional<QString> fastestHttpHost();

using ProbeResult = std::optional<core::Json>;
using ProbeTask = QCoro::Task<ProbeResult>;

// Host discovery of one execution context: the needle lists and the last run's time live
// here, the rest of the host state in host_state.h.
class HostDiscovery : public std::enable_shared_from_this<HostDiscovery> {
public:
    explicit HostDiscovery(DiscoveryPorts ports, DiscoveryLimits limits = {});

    // The context's instance, made with the default ports on first use.
    static std::shared_ptr<HostDiscovery> current();
    static void setCurrent(std::shared_ptr<HostDiscovery> discovery);

    [[nodiscard]] DiscoveryPorts& ports() { return ports_; }
    [[nodiscard]] const DiscoveryLimits& limits() const { return limits_; }

    [[nodiscard]] QStringList& currentNeedleList();
    [[nodiscard]] QStringList& storedNeedleList() { return storedNeedleList_; }

    ProbeTask probeHost(QString host, std::function<void(const core::Json&)> onResult = {},
                        std::optional<milliseconds> limit = {});
    std::vector<ProbeTask> raceHosts(std::function<void()> onClaim, bool pinned,
                                     bool acceptAfterValid = true,
                                     std::optional<QStringList> hosts = {},
                                     std::optional<milliseconds> limit = {});
    QCoro::Task<std::vector<ProbeTask>> fetchNeedleHostsAndRace(
        QStringList pages, std::function<void()> onClaim, bool pinned,
        std::shared_ptr<QSet<QString>> knownHosts, std::optional<milliseconds> limit);

    using FailuresCallback = std::function<void(const std::vector<core::Json>&)>;
    QCoro::Task<HostOutcome> discoverHosts(std::function<QCoro::Task<>()> onClaim,
                                           FailuresCallback onFailures = {}, bool pinned = false,
                                           std::optional<milliseconds> throttle = {});

    // The answer's data map, or the ApiException.
    QCoro::Task<ApiOutcome<core::Json>> reportInvalidHosts(core::Json report);
    // The texts of a reported "needle" or "hub" list, without empty ones or duplicates.
    [[nodiscard]] static QStringList reportedList(const core::Json& value);
    QCoro::Task<> recheckSavedHost();
    QCoro::Task<HostOutcome> recheckHostsOnResume();
    QCoro::Task<> applyConfiguredHostLists();
    QCoro::Task<> loadHostLists();
    QCoro::Task<> saveHostList();
    QCoro::Task<> saveNeedleList();

private:
    struct Run;
    struct RaceState {
        bool claimed = false;
        // Own-TCP probes of this race not yet ended, counted whatever the preference: it may
        // change while the race runs.
        int runningOwnTcp = 0;
        std::optional<QString> winner;  // an https host held while own-TCP probes run
        // An https answer waits only while own-TCP hosts are preferred and one still runs.
        [[nodiscard]] bool holdsHttps() const;
    };
    ProbeTask raceProbe(QString host, std::shared_ptr<RaceState> race,
                        std::function<void(const QString&)> claim, bool acceptAfterValid,
                        std::optional<milliseconds> limit);
    QCoro::Task<> racePageHosts(QString page, std::function<void()> onClaim, bool pinned,
                                std::shared_ptr<QSet<QString>> knownHosts,
                                std::optional<milliseconds> limit,
                                std::shared_ptr<std::vector<ProbeTask>> collected);
    [[nodiscard]] static core::Json invalidHostLists(const std::vector<core::Json>& failed);
    static void logToFileLater(QString message);
    QCoro::Task<> sendInvalidHostReport(std::shared_ptr<Run> run);
    QCoro::Task<> verifyReportedHubs(QStringList hubs, std::shared_ptr<Run> run);
    void reportGroupFailure(const QStringList& entries, const QString& name);
    [[nodiscard]] bool reportSwitch(std::string_view name) const;
    [[nodiscard]] std::int64_t nowMs() const;

    DiscoveryPorts ports_;
    DiscoveryLimits limits_;
    std::optional<QStringList> currentNeedleList_;
    QStringList storedNeedleList_;
    std::optional<QDateTime> lastDiscoveryTime_;
};

}  // namespace kestro::service
