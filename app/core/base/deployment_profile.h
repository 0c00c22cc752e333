#pragma once

#include "app/core/base/json.h"

#include <QString>
#include <QStringList>

#include <span>
#include <string_view>

namespace kestro::core {

// Every key the application reads from the profile. Readers name a key only through this
// list, so no key is read without saying below whether it names outside addresses.
enum class ProfileKey {
    ApiHosts,
    HostListPages,
    ChannelHubHosts,
    StunServers,
    IpEchoUrl,
    IpInfoUrl,
    IpInfoV6Url,
    CountryEchoUrl,
    ChatBase,
    ChatTestBase,
    CheckIpTargets,
    DnsResolver,
    WebSearchHost,
    RootCertificates,
    SigningSalt,
    SigningTable,
    StoreKey,
    SecureStoreFileFallback,
    ExtraLinkSchemes,
    PacketTunnel,
};

// How a key's value names addresses outside the machine. A profile for a run that must stay
// on the machine sets every key of any form but None, to addresses on 127.0.0.1: an absent or
// empty value means the built-in, public one.
enum class OutsideAddresses {
    None,          // names no outside address: shared values, local files, switches
    Url,           // "scheme://host[:port]/..."
    UrlList,       // a list of those
    UrlListMap,    // a map from a name to a list of those
    HostPort,      // "host[:port]"
    HostPortList,  // a list of those
    TargetList,    // a list of objects whose "host" is the address (and "port" its port)
};

struct ProfileKeyInfo {
    ProfileKey key;
    std::string_view name;  // as the profile file spells it
    OutsideAddresses addresses;
};

// The keys in the order of ProfileKey.
[[nodiscard]] std::span<const ProfileKeyInfo> profileKeys();
[[nodiscard]] const ProfileKeyInfo& profileKeyInfo(ProfileKey key);

// The deployment's values shared with its servers and the addresses the client uses, read
// once from the file named by KESTRO_PROFILE. Every reader gives the built-in value that
// applies when the profile does not name the key. Configuration only: no behaviour.
class DeploymentProfile {
public:
    DeploymentProfile() = default;
    explicit DeploymentProfile(Json values, QString path = {});

    [[nodiscard]] const QString& path() const { return path_; }
    [[nodiscard]] bool has(ProfileKey key) const;

    [[nodiscard]] QString string(ProfileKey key, const QString& fallback = {}) const;
    [[nodiscard]] QStringList stringList(ProfileKey key, const QStringList& fallback = {}) const;
    [[nodiscard]] bool boolean(ProfileKey key, bool fallback) const;
    [[nodiscard]] Json json(ProfileKey key, const Json& fallback = nullptr) const;

private:
    Json values_ = Json::object();
    QString path_;
};

// Reads the profile (once per process); an unreadable or malformed file is an error that
// start-up shows, never silently ignored.
[[nodiscard]] Result<void> loadDeploymentProfile();
[[nodiscard]] const DeploymentProfile& deploymentProfile();
// Tests install the profile they need.
void setDeploymentProfile(DeploymentProfile profile);

}  // namespace kestro::core
