#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>
#include <vector>

namespace kestro::engine {
struct DeploymentProfileFile;
}  // namespace kestro::engine

namespace kestro::host {

// The host's keys of the deployment profile, read once at start and handed to whoever needs
// them. One rule for every key: absent, an empty text or an empty list means the built-in
// value; a value of another type makes the profile unusable, as a malformed file does.
struct HostProfile {
    std::optional<bool> packetTunnel;      // "packet_tunnel"; none: the program folder decides
    QString helperSocket;                  // "helper_socket"
    QString helperInstallPath;             // "helper_install_path"
    QString helperCorePath;                // "helper_core_path"
    std::vector<uid_t> helperAllowedUids;  // "helper_allowed_uids"
    QString updateSigningKey;              // "update_signing_key"

    // The profile named by KESTRO_PROFILE (none named: every built-in value). Empty, with
    // `error` set, when it cannot be used; the program then stops with an error window.
    [[nodiscard]] static std::optional<HostProfile> read(QString* error);
    [[nodiscard]] static std::optional<HostProfile> fromFile(
        const engine::DeploymentProfileFile& file, QString* error);
};

}  // namespace kestro::host
