/*
 * Finds the public address while the tunnel is off, then the country and provider of that address.
 * A refresh asks the STUN servers in turn, then an HTTP echo, then an information service, until
 * it has an address and a country. Results live in facts_, beside a cache keyed by address. The
 * country is resolved within the refresh, while the provider lookup runs detached and signals its
 * end through pendingIspLookup_. HTTP requests, storage, clock and tunnel state come through
 * ports_. The coroutines hold a shared_ptr to the object while suspended, so a shared_ptr must own
 * it.
 */
#include "app/service/public_ip.h"

#include "app/core/base/app_log.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/remote_log_service.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/platform/engine_host.h"
#include "app/service/api_client.h"
#include "app/service/host_state.h"
#include "app/service/public_address.h"
#include "engine/engine_context.h"
#include "engine/method_channel.h"

namespace kestro::service {

namespace {

const core::Logger publicIpLookupLog("PublicIpLookup");

const QString kMetaCacheKey = QStringLiteral("ip_meta_cache");
const QString kIspPath = QStringLiteral("/api/v3/isp/lookup");
const QString kLegacyIspPath = QStringLiteral("/light/dispatch/v2?cmd=isp_lookup");
const QString kInfoPath = QStringLiteral("/json");
const QString kCountryPath = QStringLiteral("/v1/ip/country/");
constexpr milliseconds kNativeStunLimit = std::chrono::seconds(10);

// Our own placeholders; deployments name theirs in the profile.
const QString kBuiltInIpEcho = QStringLiteral("https://ip-echo.kestro-lookup.net");
const QString kBuiltInIpInfo = QStringLiteral("https://ipinfo.kestro-lookup.net");
const QString kBuiltInIpInfoV6 = QStringLiteral("https://v6.ipinfo.kestro-lookup.net");
const QString kBuiltInCountryEcho = QStringLiteral("https://geo.kestro-lookup.net");
const QStringList kBuiltInStunServers = {
    QStringLiteral("stun1.kestro-lookup.net"), QStringLiteral("stun2.kestro-lookup.net"),
    QStringLiteral("stun3.kestro-lookup.net"), QStringLiteral("stun4.kestro-lookup.net"),
    QStringLiteral("stun5.kestro-lookup.net"),
};

const core::ContextValue<std::shared_ptr<PublicIpLookup>> contextLookup{};

std::int64_t msOf(const QDateTime& time) {
    return time.toMSecsSinceEpoch();
}

// An answer that is not what the service gives (a captive portal's page, say) is a failed
// lookup; only its size is logged.
void logUnusableAnswer(const QString& what, const QString& text) {
    publicIpLookupLog.warning(
        QStringLiteral("%1 answer is unusable (%2 characters)").arg(what).arg(text.size()));
}

// No messenger, a timeout, an error answer and text that is no address all give an empty string.
// IPv4 is tried first even with preferIpv6 set, which loses nothing because each family's parse
// rejects the other's addresses.
QCoro::Task<QString> nativeStunIp(StunServer server, bool preferIpv6) {
    auto* messenger = platform::engineMessenger();
    if (!messenger) co_return QString();
    engine::MethodChannel channel(QString::fromLatin1(engine::kVpnChannel), messenger,
                                  engine::Side::App);
    const QVariantMap arguments{{QStringLiteral("server"), server.host},
                                {QStringLiteral("port"), QString::number(server.port)},
                                {QStringLiteral("prefer_ipv6"),
                                 preferIpv6 ? QStringLiteral("true") : QStringLiteral("false")}};
    auto call = core::withTimeout(channel.call(QStringLiteral("get_stun_ip"), arguments),
                                  kNativeStunLimit);
    const auto result = co_await call;
    if (!result || !result->isSuccess()) co_return QString();
    const QString ip = result->value().toMap().value(QStringLiteral("ip")).toString();
    if (auto v4 = parsePublicAddress(ip, IpFamily::V4)) co_return *v4;
    co_return parsePublicAddress(ip, IpFamily::V6).value_or(QString());
}

}  // namespace

QString ipEchoUrl() {
    return core::deploymentProfile().string(core::ProfileKey::IpEchoUrl, kBuiltInIpEcho);
}

QString ipInfoUrl(bool ipv6Form) {
    return ipv6Form
               ? core::deploymentProfile().string(core::ProfileKey::IpInfoV6Url, kBuiltInIpInfoV6)
               : core::deploymentProfile().string(core::ProfileKey::IpInfoUrl, kBuiltInIpInfo);
}

QString countryEchoUrl() {
    return core::deploymentProfile().string(core::ProfileKey::CountryEchoUrl, kBuiltInCountryEcho);
}

std::vector<StunServer> builtInStunServers() {
    std::vector<StunServer> servers;
    for (const QString& text :
         core::deploymentProfile().stringList(core::ProfileKey::StunServers, kBuiltInStunServers)) {
        servers.push_back(parseStunServer(text));
    }
    return servers;
}

// The lambdas fetch the API client and the preference store at each call, so the ports can be
// built before these exist. A missing client gives an error object, which the lookups handle like
// a failed request.
PublicIpPorts defaultPublicIpPorts() {
    PublicIpPorts ports;
    // The VPN controller hands in the tunnel state when it is created; until then the tunnel
    // counts as off.
    ports.connected = core::unsetHook("PublicIpPorts.connected", [] { return false; });
    ports.nativeStun = &nativeStunIp;
    ports.get = [](QString address, milliseconds limit) -> QCoro::Task<core::Json> {
        auto client = core::services().share<ApiClient>();  // shared: used after waits
        if (!client) co_return core::Json{{"error", core::Json::object()}};
        RequestOptions options;
        options.kind = QStringLiteral("get");
        options.useCustomBase = true;
        options.customBase = address;
        options.commonParams = false;
        options.isSigned = false;
        options.timeout = limit;
        auto request = apiRequest(*client, address, std::move(options));
        co_return co_await request;
    };
    ports.ispLookup = [](core::Json body) -> QCoro::Task<core::Json> {
        auto client = core::services().share<ApiClient>();  // shared: used after waits
        if (!client) co_return core::Json{{"error", core::Json::object()}};
        RequestOptions options;
        options.params = std::move(body);
        auto request = apiRequest(*client, choosePath(kIspPath, kLegacyIspPath), std::move(options));
        co_return co_await request;
    };
    ports.setDetectedCountry = [](QString country) {
        core::Translator::instance().setDetectedCountry(country);
    };
    ports.readMetaCache = []() -> std::optional<QString> {
        auto* store = core::readyPreferenceStore();
        return store ? store->getPreferenceString(kMetaCacheKey) : std::nullopt;
    };
    ports.writeMetaCache = [](QString text) {
        if (auto* store = core::readyPreferenceStore()) {
            // Coroutine parameters are copied into the frame, while lambda captures stay in the
            // closure, which is gone once this statement ends. The store and the text are
            // therefore passed as arguments; captured, they would dangle after a suspension.
            core::spawnGuarded([](core::PreferenceStore* target, QString value) -> QCoro::Task<> {
                auto write = target->setPreference(kMetaCacheKey, value);
                co_await write;
            }(store, std::move(text)));
        }
    };
    ports.mergeLogAttributes = [](const core::Json& attributes) { core::mergeLogAttributes(attributes); };
    ports.report = [](const core::Json& report) { reportToErrorService(report); };
    ports.remoteLogSwitches = [] { return core::remoteLogEventSwitches.get(); };
    ports.configuredStunServers = [] { return core::RemoteConfig::current().value("stun_servers"); };
    ports.now = [] { return QDateTime::currentDateTimeUtc(); };
    return ports;
}

PublicIpLookup::PublicIpLookup(PublicIpPorts ports, PublicIpLimits limits)
    : ports_(std::move(ports)), limits_(std::move(limits)) {}

// An empty slot is filled with a lookup on the default ports, and the stored cache is loaded into
// it before it is returned. A lookup given to setCurrent is used as it is, without that load.
std::shared_ptr<PublicIpLookup> PublicIpLookup::current() {
    auto& slot = contextLookup.ref();
    if (!slot) {
        slot = std::make_shared<PublicIpLookup>(defaultPublicIpPorts());
        slot->loadIpMetaCache();
    }
    return slot;
}

void PublicIpLookup::setCurrent(std::shared_ptr<PublicIpLookup> lookup) {
    contextLookup.set(std::move(lookup));
}

// A known address with no change mark goes stale by age alone: with limits_.stale at 60000 ms, one
// found 59999 ms ago is kept and one found 60000 ms ago is refreshed. A change mark, a missing
// address or a missing time asks for a refresh whatever the age.
bool PublicIpLookup::publicIpNeedsRefresh() const {
    if (!facts_.ipChangeMark && !facts_.publicIp.isEmpty()) {
        return !facts_.ipAt || facts_.ipAt->msecsTo(ports_.now()) >= limits_.stale.count();
    }
    return true;
}

bool PublicIpLookup::refreshRecentlyMarked() const {
    return facts_.ipRecheckTimerActive && facts_.ipChangeMark &&
           facts_.ipChangeMark->msecsTo(ports_.now()) < limits_.recentMark.count();
}

// The last known keyword stands in only while there is no address. Once an address is set, its own
// keyword is returned even when still empty, so an earlier network's provider is not given for the
// present one.
QString PublicIpLookup::currentIspKeyword() const {
    return facts_.publicIp.isEmpty() ? facts_.lastKnownIspKeyword : facts_.ispKeyword;
}

QCoro::Task<> PublicIpLookup::refreshPublicIpIfStale(bool retry) {
    auto self = shared_from_this();
    if (refreshRecentlyMarked() || !publicIpNeedsRefresh()) co_return;
    auto refresh = refreshPublicIp(retry);
    co_await refresh;
}

// One refresh runs at a time. A caller that arrives during a run waits for it to end and returns,
// so its own retry and timeout have no effect. With the tunnel on nothing is looked up, and the
// facts keep what they held.
QCoro::Task<> PublicIpLookup::refreshPublicIp(bool retry, std::optional<milliseconds> timeout) {
    auto self = shared_from_this();
    if (ports_.connected()) co_return;
    if (auto running = refreshInFlight_) {
        auto wait = running->wait();
        co_await wait;
        co_return;
    }
    auto done = std::make_shared<core::OneShotSignal>();
    refreshInFlight_ = done;
    try {
        auto resolve = resolvePublicIpAndCountry(retry, timeout);
        co_await resolve;
    } catch (const std::exception&) {
        // every lookup turns its failures into empty results
    }
    // The member is cleared before the signal fires, so a waiter that resumes and asks again
    // starts a new run and does not wait on a finished one. Waiters hold their own copy of the
    // pointer, which keeps the signal alive.
    if (refreshInFlight_ == done) refreshInFlight_.reset();
    done->fire();
}

QCoro::Task<> PublicIpLookup::resolvePublicIpAndCountry(bool retry, std::optional<milliseconds> timeout) {
    auto self = shared_from_this();
    const milliseconds limit = timeout.value_or(limits_.request);
    auto first = resolveOnce(limit);
    auto [address, country] = co_await first;
    if (retry) {
        // Each delay allows one more attempt, so two delays mean at most three attempts in all.
        // Only a missing address is retried; an address without a country ends the loop. The
        // tunnel may come up during a sleep, hence the check before each new attempt.
        for (std::size_t i = 0; address.isEmpty() && i < limits_.retryDelays.size(); ++i) {
            co_await core::sleepFor(limits_.retryDelays[i]);
            if (ports_.connected()) co_return;
            auto again = resolveOnce(limit);
            std::tie(address, country) = co_await again;
        }
    }
    if (!address.isEmpty()) {
        auto set = setPublicIp(address);
        co_await set;
        clearIpChangeMarkIfSettled();
    }
    // The information service can answer with a country alone, so this does not depend on an
    // address. The tunnel state is read again because it may have changed during the waits.
    if (!country.isEmpty() && !ports_.connected()) ports_.setDetectedCountry(country);
}

// Source and time are recorded as soon as an address is found, before setPublicIp stores the
// address itself. The information service is asked when the address or its country is still
// missing; an address already found is kept and only the country is taken from that answer.
QCoro::Task<std::pair<QString, QString>> PublicIpLookup::resolveOnce(milliseconds limit) {
    auto self = shared_from_this();
    auto sweep = stunSweep();
    auto [address, server] = co_await sweep;
    bool fromStun = !address.isEmpty();
    if (address.isEmpty()) {
        auto echo = ipEchoLookup(limit);
        address = co_await echo;
    }
    if (!address.isEmpty()) {
        facts_.ipSource = fromStun ? QStringLiteral("stun:") + server : QStringLiteral("ipify");
        facts_.ipAt = ports_.now();
        auto lookup = countryOfAddress(address, limit);
        const QString country = co_await lookup;
        if (!country.isEmpty()) co_return std::pair{address, country};
    }
    auto infoRequest = fetchIpInfo(false, limit);
    const core::Json info = co_await infoRequest;
    const QString infoIp = core::jsonString(info, "ip");
    if (address.isEmpty() && !infoIp.isEmpty()) {
        facts_.ipSource = QStringLiteral("ipinfo");
        facts_.ipAt = ports_.now();
        address = infoIp;
    }
    co_return std::pair{address, core::jsonString(info, "country")};
}

// Dropping the pending signal does not stop the lookup behind it. That lookup holds its own
// pointer, can still cache its answer under its own address, and fires the signal for those
// already waiting.
void PublicIpLookup::clearIpFacts() {
    facts_.publicIp.clear();
    facts_.currentIsp.clear();
    facts_.ispKeyword.clear();
    pendingIspLookup_.reset();
}

void PublicIpLookup::rememberLastKnown() {
    if (facts_.publicIp.isEmpty()) return;
    facts_.lastKnownIp = facts_.publicIp;
    facts_.lastKnownIsp = facts_.currentIsp;
    facts_.lastKnownIspKeyword = facts_.ispKeyword;
}

// A missing or non-numeric time counts as old. With the clock at 10000 and cacheAge at 4000, a
// time of 6001 is fresh and 6000 is not; a time in the future is fresh too.
bool PublicIpLookup::isFresh(const core::Json& metadata, std::string_view key) const {
    if (!metadata.is_object() || !metadata.contains(key) || !metadata[std::string(key)].is_number()) {
        return false;
    }
    // Read as a double and compared without a subtraction: a stored time of any size, far
    // past or future, neither overflows nor converts out of range.
    const double at = metadata[std::string(key)].get<double>();
    return at > static_cast<double>(msOf(ports_.now()) - limits_.cacheAge.count());
}

QCoro::Task<> PublicIpLookup::setPublicIp(QString address) {
    auto self = shared_from_this();
    if (ports_.connected()) co_return;
    if (address != facts_.publicIp) {
        // The old address's pending signal goes with its facts, so the wait below joins a lookup
        // only when the address is unchanged. The save then makes the new address the stored one
        // if the cache already has an entry for it, which the country lookup may just have made.
        clearIpFacts();
        saveIpMetaCache(address);
    }
    facts_.publicIp = address;
    // After a successful lookup for the same address, its new entry can serve the cache branch
    // below in place of a second request.
    if (auto pending = pendingIspLookup_) {
        auto wait = pending->wait();
        co_await wait;
    }
    if (facts_.skipIspCacheOnce) {
        facts_.skipIspCacheOnce = false;
    } else if (const auto it = facts_.ipMetaCache.find(address);
               it != facts_.ipMetaCache.end() && it->second.contains("isp") &&
               isFresh(it->second, "isp_at")) {
        facts_.currentIsp = core::jsonString(it->second, "isp");
        facts_.ispKeyword = core::jsonString(it->second, "isp_keyword");
        facts_.ispSource = QStringLiteral("cache");
        facts_.ispAt = QDateTime::fromMSecsSinceEpoch(it->second["isp_at"].get<std::int64_t>(), Qt::UTC);
        rememberLastKnown();
        co_return;
    }
    auto done = std::make_shared<core::OneShotSignal>();
    pendingIspLookup_ = done;
    // The lookup is detached, so this method returns before the provider is known. Its signal is
    // stored first, so that even a lookup that ends at once finds its own signal to clear.
    core::spawnGuarded(lookupIsp(address, done));
    ports_.mergeLogAttributes(core::Json{{"ip_metadata", {{"ip", core::toStd(facts_.publicIp)}}}});
}

QCoro::Task<> PublicIpLookup::lookupIsp(QString address, std::shared_ptr<core::OneShotSignal> done) {
    auto self = shared_from_this();
    auto request = ports_.ispLookup(core::Json{{"ip", core::toStd(address)}});
    const core::Json result = co_await request;
    const core::Json data = result.contains("data") ? result["data"] : core::Json();
    if (!result.contains("error") && data.is_object() &&
        core::jsonString(data, "status") == QLatin1String("ok")) {
        auto& metadata = facts_.ipMetaCache[address];
        if (!metadata.is_object()) metadata = core::Json::object();
        const QDateTime now = ports_.now();
        metadata["isp"] = core::toStd(core::jsonString(data, "isp"));
        metadata["isp_keyword"] = core::toStd(core::jsonString(data, "isp_keyword"));
        metadata["isp_at"] = msOf(now);
        // The answer is cached under the address it was asked for, but reaches the current facts
        // only if that address is still the public one. A slow answer for an earlier network thus
        // cannot replace the provider of the present one.
        if (facts_.publicIp == address) {
            facts_.currentIsp = core::jsonString(data, "isp");
            facts_.ispKeyword = core::jsonString(data, "isp_keyword");
            facts_.ispSource = QStringLiteral("net");
            facts_.ispAt = now;
            rememberLastKnown();
            saveIpMetaCache();
        }
    }
    // The signal fires after an error answer as well, or waiters in setPublicIp would stay
    // suspended. The member is cleared only if it still holds this signal, since a lookup for a
    // newer address may have put its own there.
    if (pendingIspLookup_ == done) pendingIspLookup_.reset();
    done->fire();
}

// The mark goes when the address differs from the one held at the mark, or when
// refreshRecentlyMarked no longer holds. A young mark with an unchanged address stays, which keeps
// publicIpNeedsRefresh true.
void PublicIpLookup::clearIpChangeMarkIfSettled() {
    if (ports_.connected() || !facts_.ipChangeMark) return;
    if (!refreshRecentlyMarked() ||
        (!facts_.ipAtChangeMark.isEmpty() && facts_.ipAtChangeMark != facts_.publicIp)) {
        facts_.ipChangeMark.reset();
        facts_.ipAtChangeMark.clear();
    }
}

// Reads the entry of facts_.publicIp and records its source and time as facts. The skip flag is
// spent by one call, even if there was no entry to skip. The country can come back empty, which
// countryOfAddress treats as a miss.
std::optional<QString> PublicIpLookup::cachedCountry() {
    if (facts_.skipCountryCacheOnce) {
        facts_.skipCountryCacheOnce = false;
        return std::nullopt;
    }
    const auto it = facts_.ipMetaCache.find(facts_.publicIp);
    if (it == facts_.ipMetaCache.end() || !isFresh(it->second, "country_at")) return std::nullopt;
    const QString source = core::jsonString(it->second, "country_source");
    facts_.countrySource = source.isEmpty() ? QStringLiteral("cache") : QStringLiteral("cache:") + source;
    facts_.countryAt = QDateTime::fromMSecsSinceEpoch(it->second["country_at"].get<std::int64_t>(), Qt::UTC);
    return core::jsonString(it->second, "country");
}

void PublicIpLookup::setCountryOfAddress(const QString& address, const QString& country,
                                         const QString& source) {
    auto& metadata = facts_.ipMetaCache[address];
    if (!metadata.is_object()) metadata = core::Json::object();
    const QDateTime now = ports_.now();
    metadata["country"] = core::toStd(country);
    metadata["country_at"] = msOf(now);
    metadata["country_source"] = core::toStd(source);
    facts_.countrySource = source;
    facts_.countryAt = now;
    saveIpMetaCache(address);
}

QCoro::Task<QString> PublicIpLookup::countryOfAddress(QString address, std::optional<milliseconds> timeout) {
    auto self = shared_from_this();
    // The cache is keyed by the address being resolved.
    const QString before = facts_.publicIp;
    // cachedCountry looks under facts_.publicIp, so the address is put there for the call and the
    // former one restored. There is no suspension point in between; adding one would let other
    // coroutines see an address that is not yet accepted.
    facts_.publicIp = address;
    const auto cached = cachedCountry();
    facts_.publicIp = before;
    if (cached && !cached->isEmpty()) co_return *cached;
    auto request = ports_.get(countryEchoUrl() + kCountryPath + address, timeout.value_or(limits_.request));
    const core::Json result = co_await request;
    if (result.contains("error") || !result.contains("data")) {
        reportIpGeoError(address, result);
        co_return QString();
    }
    const QString text = core::jsonText(result["data"]).trimmed();
    if (text.isEmpty()) co_return QString();
    const auto country = parseCountryCode(text);
    if (!country) {
        logUnusableAnswer(QStringLiteral("country echo"), text);
        reportIpGeoError(address, result);
        co_return QString();
    }
    setCountryOfAddress(address, *country, QStringLiteral("geojs"));
    co_return *country;
}

QCoro::Task<QString> PublicIpLookup::ipEchoLookup(std::optional<milliseconds> timeout) {
    auto self = shared_from_this();
    auto request = ports_.get(ipEchoUrl(), timeout.value_or(limits_.request));
    const core::Json result = co_await request;
    if (result.contains("error") || !result.contains("data")) {
        reportIpGeoError(QString(), result);
        co_return QString();
    }
    const QString text = core::jsonText(result["data"]).trimmed();
    if (text.isEmpty()) co_return QString();
    // Only IPv4 is accepted from the echo; an IPv6 answer counts as unusable and sends resolveOnce
    // on to the information service.
    const auto address = parsePublicAddress(text, IpFamily::V4);
    if (!address) {
        logUnusableAnswer(QStringLiteral("IP echo"), text);
        reportIpGeoError(QString(), result);
        co_return QString();
    }
    co_return *address;
}

// With ipv6Form, failures are not reported and the answer touches neither the cache nor the log
// attributes. A failed request or an unusable answer gives an empty object, so callers see it as
// missing fields.
QCoro::Task<core::Json> PublicIpLookup::fetchIpInfo(bool ipv6Form, std::optional<milliseconds> timeout) {
    auto self = shared_from_this();
    auto request = ports_.get(ipInfoUrl(ipv6Form) + kInfoPath, timeout.value_or(limits_.request));
    const core::Json result = co_await request;
    if (result.contains("error") || !result.contains("data")) {
        if (!ipv6Form) reportIpGeoError(QString(), result);
        co_return core::Json::object();
    }
    core::Json data = result["data"];
    if (data.is_string()) {
        auto parsed = core::parseJson(core::jsonText(data));
        data = parsed ? *parsed : core::Json();
    }
    core::Json info = core::Json::object();
    if (data.is_object()) {
        for (const char* key : {"ip", "country", "loc", "city", "region", "org"}) {
            info[key] = core::toStd(core::jsonString(data, key));
        }
    }
    // The address and the country must be what the service gives, else the answer came
    // from something else and nothing of it is used.
    const QString answeredIp = core::jsonString(info, "ip");
    const QString answeredCountry = core::jsonString(info, "country");
    const auto ip = parsePublicAddress(answeredIp, ipv6Form ? IpFamily::V6 : IpFamily::V4);
    const auto country = parseCountryCode(answeredCountry);
    // A missing address or country is accepted, a malformed one is not: a country of "DEU" has
    // three letters, so the whole answer is dropped even if its address is valid.
    if (!data.is_object() || (!answeredIp.isEmpty() && !ip) ||
        (!answeredCountry.isEmpty() && !country)) {
        logUnusableAnswer(QStringLiteral("IP information"), core::jsonText(result["data"]));
        if (!ipv6Form) reportIpGeoError(QString(), result);
        co_return core::Json::object();
    }
    if (ip) info["ip"] = core::toStd(*ip);
    if (country) info["country"] = core::toStd(*country);
    if (!ipv6Form) {
        core::Json metadata = core::Json::object();
        for (const char* key : {"ip", "hostname", "city", "region", "org"}) {
            if (data.contains(key)) metadata[key] = data[key];
        }
        if (!metadata.empty()) ports_.mergeLogAttributes(core::Json{{"ip_metadata", metadata}});
        const QString ip = core::jsonString(info, "ip");
        const QString country = core::jsonString(info, "country");
        if (!ip.isEmpty() && !country.isEmpty()) setCountryOfAddress(ip, country, QStringLiteral("ipinfo"));
    }
    co_return info;
}

// A switch that is absent counts as on. With no switches set, api_error is on and nothing is sent
// here; a report goes out only when api_error is switched off and get_ip_geo_error is absent or
// on.
void PublicIpLookup::reportIpGeoError(const QString& address, const core::Json& result) {
    const core::Json switches = ports_.remoteLogSwitches();
    const auto on = [&](std::string_view name) {
        if (!switches.is_object() || !switches.contains(name)) return true;
        return core::isTruthyConfigValue(switches[std::string(name)]);
    };
    if (on("api_error") || !on("get_ip_geo_error")) return;
    QString reason;
    if (result.contains("error") && result["error"].is_object()) reason = core::jsonString(result["error"], "reason");
    ports_.report(core::Json{
        {"message", core::toStd(QStringLiteral("Error fetching IP geo: ") + address)},
        {"reason", core::toStd(reason.isEmpty() ? QStringLiteral("Unknown reason") : reason)}});
}

// The written text holds the single entry of this address and takes the place of the earlier text,
// so the map in memory can know more addresses than the stored cache. Without an entry nothing is
// written and the stored text stays.
void PublicIpLookup::saveIpMetaCache(std::optional<QString> address) {
    const QString key = address.value_or(facts_.publicIp);
    if (key.isEmpty()) return;
    const auto it = facts_.ipMetaCache.find(key);
    if (it == facts_.ipMetaCache.end()) return;
    ports_.writeMetaCache(core::dumpJson(core::Json{{core::toStd(key), it->second}}));
}

void PublicIpLookup::loadIpMetaCache() {
    const auto text = ports_.readMetaCache();
    if (!text) return;
    const auto parsed = core::parseJsonObject(text->toUtf8());
    if (!parsed) return;
    for (const auto& [address, metadata] : parsed->items()) {
        if (!metadata.is_object()) continue;
        core::Json entry = core::Json::object();
        for (const auto& [key, value] : metadata.items()) {
            // A time that is not an integer is left out, so isFresh finds none and treats that
            // part as old. The later read as std::int64_t would otherwise have to convert a
            // fraction or an out-of-range number.
            const bool time = key == "isp_at" || key == "country_at";
            if (!time || value.is_number_integer()) entry[key] = value;
        }
        const QString ip = core::fromStd(address);
        facts_.ipMetaCache[ip] = entry;
        facts_.lastKnownIp = ip;
        facts_.lastKnownIsp = core::jsonString(entry, "isp");
        facts_.lastKnownIspKeyword = core::jsonString(entry, "isp_keyword");
    }
    // After a load, the provider and the country each pass over the cache once, so stored values
    // are asked for again however fresh they are. Until then they serve as the last known values.
    facts_.skipIspCacheOnce = true;
    facts_.skipCountryCacheOnce = true;
}

// The configured list replaces the built-in one and is not added to it. Missing or empty text,
// text that is no JSON array and an empty array all fall back to the built-in servers.
std::vector<StunServer> PublicIpLookup::stunServers() const {
    const auto configured = ports_.configuredStunServers();
    if (configured && !configured->isEmpty()) {
        const auto parsed = core::parseJson(*configured);
        if (parsed && parsed->is_array()) {
            std::vector<StunServer> servers;
            for (const auto& entry : *parsed) servers.push_back(parseStunServer(core::jsonText(entry)));
            if (!servers.empty()) return servers;
        }
    }
    return builtInStunServers();
}

// The engine is asked only when the caller wants it and the tunnel is on; otherwise the query is
// sent from here. Failure on both paths is an empty string, so the sweep can go on to the next
// server.
QCoro::Task<QString> PublicIpLookup::stunPublicIp(StunServer server, bool useNative, bool preferIpv6) {
    auto self = shared_from_this();
    try {
        if (useNative && ports_.connected()) {
            auto native = ports_.nativeStun(server, preferIpv6);
            co_return co_await native;
        }
        StunClient client;
        client.host = server.host;
        client.port = server.port;
        client.preferIpv6 = preferIpv6;
        client.limits = limits_.stun;
        auto query = stunQuery(client);
        const StunOutcome outcome = co_await query;
        if (const auto* answer = std::get_if<StunAnswer>(&outcome)) co_return answer->address.toString();
    } catch (...) {
        // any failure is an empty answer
    }
    co_return QString();
}

// Servers are asked one after another in list order and the first address ends the sweep, so
// silent servers at the front delay the result. The host comes back with the address because
// resolveOnce puts it into the source label.
QCoro::Task<std::pair<QString, QString>> PublicIpLookup::stunSweep() {
    auto self = shared_from_this();
    for (const StunServer& server : stunServers()) {
        auto query = stunPublicIp(server);
        const QString address = co_await query;
        if (!address.isEmpty()) co_return std::pair{address, server.host};
    }
    co_return std::pair{QString(), QString()};
}

}  // namespace kestro::service
