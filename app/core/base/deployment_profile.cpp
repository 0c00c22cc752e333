/*
 * Keeps one process-wide set of configuration values and hands them out by key, each with a
 * fallback from the caller. loadDeploymentProfile reads the file through the engine and passes the
 * result to setDeploymentProfile, which swaps it in under a mutex; deploymentProfile returns a
 * reference to the one in force. Before the first load an empty profile stands in, so lookups
 * yield their fallbacks. The table of keys ties each ProfileKey to its spelling in the file, and
 * the accessors find values through it.
 */
#include "app/core/base/deployment_profile.h"

#include "engine/deployment_profile_file.h"

#include <mutex>

namespace kestro::core {

namespace {

struct ProfileHolder {
    std::mutex mutex;
    std::shared_ptr<const DeploymentProfile> profile = std::make_shared<DeploymentProfile>();
};

ProfileHolder& holder() {
    static ProfileHolder instance;
    return instance;
}

using Addresses = OutsideAddresses;

constexpr ProfileKeyInfo kProfileKeys[] = {
    {ProfileKey::ApiHosts, "api_hosts", Addresses::UrlList},
    {ProfileKey::HostListPages, "host_list_pages", Addresses::UrlList},
    {ProfileKey::ChannelHubHosts, "channel_hub_hosts", Addresses::UrlListMap},
    {ProfileKey::StunServers, "stun_servers", Addresses::HostPortList},
    {ProfileKey::IpEchoUrl, "ip_echo_url", Addresses::Url},
    {ProfileKey::IpInfoUrl, "ip_info_url", Addresses::Url},
    {ProfileKey::IpInfoV6Url, "ip_info_v6_url", Addresses::Url},
    {ProfileKey::CountryEchoUrl, "country_echo_url", Addresses::Url},
    {ProfileKey::ChatBase, "chat_base", Addresses::Url},
    {ProfileKey::ChatTestBase, "chat_test_base", Addresses::Url},
    {ProfileKey::CheckIpTargets, "check_ip_targets", Addresses::TargetList},
    {ProfileKey::DnsResolver, "dns_resolver", Addresses::HostPort},
    {ProfileKey::WebSearchHost, "web_search_host", Addresses::HostPort},
    {ProfileKey::RootCertificates, "root_certificates", Addresses::None},
    {ProfileKey::SigningSalt, "signing_salt", Addresses::None},
    {ProfileKey::SigningTable, "signing_table", Addresses::None},
    {ProfileKey::StoreKey, "store_key", Addresses::None},
    {ProfileKey::SecureStoreFileFallback, "secure_store_file_fallback", Addresses::None},
    {ProfileKey::ExtraLinkSchemes, "extra_link_schemes", Addresses::None},
    {ProfileKey::PacketTunnel, "packet_tunnel", Addresses::None},
};

// The table is indexed by the enum value, so a missing or swapped row would give a key another's
// name. The loop catches rows out of order, the last line a missing tail: PacketTunnel is 19 and
// there are 20 rows. A key appended after PacketTunnel has to take its place in that line.
constexpr bool rowsFollowTheKeys() {
    for (std::size_t index = 0; index < std::size(kProfileKeys); ++index) {
        if (static_cast<std::size_t>(kProfileKeys[index].key) != index) return false;
    }
    return static_cast<std::size_t>(ProfileKey::PacketTunnel) + 1 == std::size(kProfileKeys);
}
static_assert(rowsFollowTheKeys(), "one row per ProfileKey, in its order, the last one last");

std::string_view nameOf(ProfileKey key) { return profileKeyInfo(key).name; }

}  // namespace

std::span<const ProfileKeyInfo> profileKeys() { return kProfileKeys; }

const ProfileKeyInfo& profileKeyInfo(ProfileKey key) {
    return kProfileKeys[static_cast<std::size_t>(key)];
}

// Anything but an object becomes an empty one, so every lookup misses and callers get their
// fallbacks.
DeploymentProfile::DeploymentProfile(Json values, QString path)
    : values_(values.is_object() ? std::move(values) : Json::object()), path_(std::move(path)) {}

bool DeploymentProfile::has(ProfileKey key) const { return values_.contains(nameOf(key)); }

QString DeploymentProfile::string(ProfileKey key, const QString& fallback) const {
    const auto it = values_.find(nameOf(key));
    return it != values_.end() && it->is_string() ? fromStd(it->get<std::string>()) : fallback;
}

// Items that are not strings are dropped: ["a", 5, "b"] gives a and b. An empty array gives an
// empty list, not the fallback.
QStringList DeploymentProfile::stringList(ProfileKey key, const QStringList& fallback) const {
    const auto it = values_.find(nameOf(key));
    if (it == values_.end() || !it->is_array()) return fallback;
    QStringList list;
    for (const auto& item : *it) {
        if (item.is_string()) list << fromStd(item.get<std::string>());
    }
    return list;
}

bool DeploymentProfile::boolean(ProfileKey key, bool fallback) const {
    const auto it = values_.find(nameOf(key));
    return it != values_.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

Json DeploymentProfile::json(ProfileKey key, const Json& fallback) const {
    const auto it = values_.find(nameOf(key));
    // A key that holds JSON null returns that null; only an absent key yields the fallback.
    return it != values_.end() ? *it : fallback;
}

Result<void> loadDeploymentProfile() {
    auto file = engine::readDeploymentProfileFile();
    // A failed read leaves the profile in force untouched.
    if (!file.ok()) return Error{QStringLiteral("profile"), file.error};
    setDeploymentProfile(DeploymentProfile(std::move(file.values), file.path));
    return {};
}

// The lock covers only reading the pointer. The reference outlives it because setDeploymentProfile
// keeps replaced profiles.
const DeploymentProfile& deploymentProfile() {
    auto& h = holder();
    std::lock_guard lock(h.mutex);
    return *h.profile;
}

void setDeploymentProfile(DeploymentProfile profile) {
    auto& h = holder();
    std::lock_guard lock(h.mutex);
    // The old profile stays alive: readers may still hold references to it.
    static std::vector<std::shared_ptr<const DeploymentProfile>> previous;
    previous.push_back(h.profile);
    h.profile = std::make_shared<const DeploymentProfile>(std::move(profile));
}

}  // namespace kestro::core
