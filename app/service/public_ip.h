/*
 * Declares what a search for the machine's public address, provider and country needs: the facts
 * found, the time limits, the hooks to the rest of the program and the class that joins them. A
 * PublicIpLookup takes its hooks and limits when it is built and keeps them beside one IpFacts,
 * which its own methods and outside callers share by reference through facts(). The slow
 * operations are coroutines, so the facts can change between two steps of a caller. Two shared
 * signals stand for a refresh and a provider lookup in flight.
 */
#pragma once

#include "app/core/base/async.h"
#include "app/core/base/hook.h"
#include "app/core/base/json.h"
#include "app/service/stun_client.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestro::service {

using std::chrono::milliseconds;

// The public-address facts. The connection subsystem's controller owns the tunnel and the
// change marks; it reads and marks these through the lookup that holds them.
struct IpFacts {
    QString publicIp;
    QString currentIsp;
    QString ispKeyword;
    QString ipSource;
    QString ispSource;
    QString countrySource;
    // The three times are optional, so "no time held" stays distinct from any real time; test them
    // before reading.
    std::optional<QDateTime> ipAt;
    std::optional<QDateTime> ispAt;
    std::optional<QDateTime> countryAt;
    QString lastKnownIp;
    QString lastKnownIsp;
    QString lastKnownIspKeyword;
    std::map<QString, core::Json> ipMetaCache;  // address -> IpMetadata, times as ms
    bool skipIspCacheOnce = false;
    bool skipCountryCacheOnce = false;
    std::optional<QDateTime> ipChangeMark;
    QString ipAtChangeMark;
    // isIpRefreshActive() returns this flag and nothing else; a refresh held in refreshInFlight_
    // does not show there.
    bool ipRecheckTimerActive = false;  // the connection subsystem's 12 s timer runs
};

struct PublicIpLimits {  // tests pass shorter ones
    milliseconds request = std::chrono::seconds(30);
    // One further try per entry: with these values a search that keeps finding nothing waits 2 + 4
    // + 6 = 12 s between tries, on top of the time the tries take. An empty list leaves a single
    // try.
    std::vector<milliseconds> retryDelays = {std::chrono::seconds(2), std::chrono::seconds(4),
                                             std::chrono::seconds(6)};
    milliseconds stale = std::chrono::minutes(5);
    milliseconds cacheAge = std::chrono::hours(24);
    milliseconds recentMark = std::chrono::seconds(10);
    StunLimits stun;
};

// Each member is a std::function, and calling an empty one throws std::bad_function_call, so the
// hooks have to be filled before the lookup uses them.
struct PublicIpPorts {
    std::function<bool()> connected;
    // "get_stun_ip" on the VPN channel: the answer's "ip", empty on failure.
    std::function<QCoro::Task<QString>(StunServer server, bool preferIpv6)> nativeStun;
    // A GET of a full address without common parameters or signature: the result map.
    std::function<QCoro::Task<core::Json>(QString address, milliseconds limit)> get;
    // The ISP lookup request: the result map.
    std::function<QCoro::Task<core::Json>(core::Json body)> ispLookup;
    std::function<void(QString country)> setDetectedCountry;
    // An empty optional and an empty text are different answers here; keep them apart when filling
    // this hook.
    std::function<std::optional<QString>()> readMetaCache;
    std::function<void(QString text)> writeMetaCache;
    std::function<void(const core::Json& attributes)> mergeLogAttributes;
    std::function<void(const core::Json& report)> report;
    std::function<core::Json()> remoteLogSwitches;
    std::function<std::optional<QString>()> configuredStunServers;  // "stun_servers"
    std::function<QDateTime()> now;

    // Every hook by name, for the wiring check.
    template <typename Visit>
    static constexpr void forEachHook(Visit&& visit) {
        // Name and member pointer must belong together, as a visitor sees nothing else. A new hook
        // needs its field above and its line here.
        visit("connected", &PublicIpPorts::connected);
        visit("nativeStun", &PublicIpPorts::nativeStun);
        visit("get", &PublicIpPorts::get);
        visit("ispLookup", &PublicIpPorts::ispLookup);
        visit("setDetectedCountry", &PublicIpPorts::setDetectedCountry);
        visit("readMetaCache", &PublicIpPorts::readMetaCache);
        visit("writeMetaCache", &PublicIpPorts::writeMetaCache);
        visit("mergeLogAttributes", &PublicIpPorts::mergeLogAttributes);
        visit("report", &PublicIpPorts::report);
        visit("remoteLogSwitches", &PublicIpPorts::remoteLogSwitches);
        visit("configuredStunServers", &PublicIpPorts::configuredStunServers);
        visit("now", &PublicIpPorts::now);
    }
};
// Evaluated while compiling, so a false result stops the build and not a running program.
static_assert(core::listsEveryHook<PublicIpPorts>());

[[nodiscard]] PublicIpPorts defaultPublicIpPorts();

// Addresses of the outside services; the deployment profile's keys replace them.
[[nodiscard]] QString ipEchoUrl();
[[nodiscard]] QString ipInfoUrl(bool ipv6Form);
[[nodiscard]] QString countryEchoUrl();
[[nodiscard]] std::vector<StunServer> builtInStunServers();

// Deriving from enable_shared_from_this lets a method take a share of its own object, for instance
// to stay alive across a co_await. That works only when a shared_ptr already owns the object: on a
// plain local, or inside the constructor, shared_from_this() throws std::bad_weak_ptr.
class PublicIpLookup : public std::enable_shared_from_this<PublicIpLookup> {
public:
    explicit PublicIpLookup(PublicIpPorts ports, PublicIpLimits limits = {});

    // The caller gets a share of its own, so a lookup held across a co_await stays alive whatever
    // setCurrent() is given meanwhile.
    static std::shared_ptr<PublicIpLookup> current();
    static void setCurrent(std::shared_ptr<PublicIpLookup> lookup);

    // Gives the live member, not a copy: a write takes effect at once and without notice, and the
    // reference must not outlive the lookup. Read a fact again after a co_await instead of relying
    // on the earlier value.
    [[nodiscard]] IpFacts& facts() { return facts_; }
    [[nodiscard]] PublicIpPorts& ports() { return ports_; }

    // `retry` tries again after each of the retry delays while no address is found.
    QCoro::Task<> refreshPublicIp(bool retry = false, std::optional<milliseconds> timeout = {});
    QCoro::Task<> refreshPublicIpIfStale(bool retry = false);
    [[nodiscard]] bool publicIpNeedsRefresh() const;
    [[nodiscard]] bool isIpRefreshActive() const { return facts_.ipRecheckTimerActive; }
    [[nodiscard]] QString currentIspKeyword() const;
    // The provider lookup in flight; null when none runs.
    [[nodiscard]] std::shared_ptr<core::OneShotSignal> pendingIspLookup() const {
        // Hands out a share, so a waiter keeps the signal alive even when the member is reset or
        // replaced.
        return pendingIspLookup_;
    }
    QCoro::Task<> resolvePublicIpAndCountry(bool retry, std::optional<milliseconds> timeout = {});
    // Coroutine parameters such as this one are passed by value: the coroutine's frame then owns
    // the text, while a reference could dangle after the first suspension.
    QCoro::Task<> setPublicIp(QString address);
    void loadIpMetaCache();
    void saveIpMetaCache(std::optional<QString> address = {});

    [[nodiscard]] std::vector<StunServer> stunServers() const;
    QCoro::Task<QString> stunPublicIp(StunServer server, bool useNative = false,
                                      bool preferIpv6 = false);
    QCoro::Task<std::pair<QString, QString>> stunSweep();
    QCoro::Task<core::Json> fetchIpInfo(bool ipv6Form = false, std::optional<milliseconds> timeout = {});
    QCoro::Task<QString> ipEchoLookup(std::optional<milliseconds> timeout = {});
    QCoro::Task<QString> countryOfAddress(QString address, std::optional<milliseconds> timeout = {});
    // References will do here, because this is a plain function that ends before its arguments go
    // away.
    void reportIpGeoError(const QString& address, const core::Json& result);

private:
    QCoro::Task<std::pair<QString, QString>> resolveOnce(milliseconds limit);
    // Takes its own share of the signal, so the one it was started with stays valid even if
    // pendingIspLookup_ changes during the lookup.
    QCoro::Task<> lookupIsp(QString address, std::shared_ptr<core::OneShotSignal> done);
    QCoro::Task<> runRefresh(bool force, std::optional<milliseconds> timeout);
    // Unlike isFresh() this is not const, so do not treat a call as a mere read of the facts.
    [[nodiscard]] std::optional<QString> cachedCountry();
    void setCountryOfAddress(const QString& address, const QString& country, const QString& source);
    void clearIpFacts();
    void rememberLastKnown();
    void clearIpChangeMarkIfSettled();
    [[nodiscard]] bool refreshRecentlyMarked() const;
    [[nodiscard]] bool isFresh(const core::Json& metadata, std::string_view key) const;

    PublicIpPorts ports_;
    PublicIpLimits limits_;
    IpFacts facts_;
    std::shared_ptr<core::OneShotSignal> refreshInFlight_;
    std::shared_ptr<core::OneShotSignal> pendingIspLookup_;
};

}  // namespace kestro::service
