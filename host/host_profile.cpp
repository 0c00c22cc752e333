/*
 * Builds a HostProfile from the parsed deployment profile, checking the type of each known key on
 * the way. HostProfile::read loads the file through the engine and hands it to fromFile, which
 * stops at the first bad value and returns nothing, so a caller never sees a half-filled profile.
 * An absent key leaves its member as constructed, and a key not named here is passed over without
 * an error.
 */
#include "host/host_profile.h"

#include "engine/deployment_profile_file.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kestro::host {

namespace {

using ProfileJson = nlohmann::ordered_json;

constexpr char kPacketTunnelKey[] = "packet_tunnel";
constexpr char kHelperSocketKey[] = "helper_socket";
constexpr char kHelperInstallPathKey[] = "helper_install_path";
constexpr char kHelperCorePathKey[] = "helper_core_path";
constexpr char kHelperAllowedUidsKey[] = "helper_allowed_uids";
constexpr char kUpdateSigningKeyKey[] = "update_signing_key";

QString wrongType(const char* key, const char* expected) {
    return QStringLiteral("the deployment profile's \"%1\" must be %2")
        .arg(QString::fromLatin1(key), QString::fromLatin1(expected));
}

// Reads a text key into `target`; false when the value is not a text.
bool readText(const ProfileJson& values, const char* key, QString& target, QString* error) {
    const auto it = values.find(key);
    // An absent key is a success and leaves the target as it was.
    if (it == values.end()) return true;
    if (!it->is_string()) {
        if (error) *error = wrongType(key, "a text");
        return false;
    }
    target = QString::fromStdString(it->get<std::string>());
    return true;
}

// Appends the listed ids to the target. The whole list is checked before the first id is added, so
// a bad entry leaves the target unchanged.
bool readUids(const ProfileJson& values, const char* key, std::vector<uid_t>& target,
              QString* error) {
    const auto it = values.find(key);
    if (it == values.end()) return true;
    // The type test must come first, since asking a text for a number throws. A parsed -1 is a
    // signed number and 1000.0 a floating one, so both fail it. The range test stops a silent
    // wrap: with a 32-bit uid_t, 4294967296 would otherwise become 0, the id of root.
    const auto fits = [](const ProfileJson& item) {
        return item.is_number_unsigned() &&
               item.get<std::uint64_t>() <= std::numeric_limits<uid_t>::max();
    };
    // The array test is needed as well, because a bare 1000 iterates as a single item and would
    // pass the check on its own. An empty list passes and adds nothing.
    if (!it->is_array() || !std::all_of(it->begin(), it->end(), fits)) {
        if (error) *error = wrongType(key, "a list of user ids");
        return false;
    }
    for (const auto& item : *it) target.push_back(item.get<uid_t>());
    return true;
}

}  // namespace

std::optional<HostProfile> HostProfile::read(QString* error) {
    return fromFile(engine::readDeploymentProfileFile(), error);
}

std::optional<HostProfile> HostProfile::fromFile(const engine::DeploymentProfileFile& file,
                                                 QString* error) {
    if (!file.ok()) {
        if (error) *error = file.error;
        return std::nullopt;
    }
    const auto& values = file.values;
    HostProfile profile;
    if (const auto it = values.find(kPacketTunnelKey); it != values.end()) {
        if (!it->is_boolean()) {
            if (error) *error = wrongType(kPacketTunnelKey, "true or false");
            return std::nullopt;
        }
        profile.packetTunnel = it->get<bool>();
    }
    // The pointers lead into the local profile, so the table may only be used before it is
    // returned. A further text key needs just a row here.
    const std::pair<const char*, QString*> texts[] = {
        {kHelperSocketKey, &profile.helperSocket},
        {kHelperInstallPathKey, &profile.helperInstallPath},
        {kHelperCorePathKey, &profile.helperCorePath},
        {kUpdateSigningKeyKey, &profile.updateSigningKey},
    };
    for (const auto& [key, target] : texts) {
        if (!readText(values, key, *target, error)) return std::nullopt;
    }
    if (!readUids(values, kHelperAllowedUidsKey, profile.helperAllowedUids, error)) {
        return std::nullopt;
    }
    return profile;
}

}  // namespace kestro::host
