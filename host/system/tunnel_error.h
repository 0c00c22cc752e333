#pragma once

#include <QString>

namespace kestro::host {

// An error as the VPN framework reports it: domain, numeric code, description.
struct TunnelError {
    QString domain;
    int code = 0;
    QString description;
};

// The framework's own configuration errors and their codes.
inline constexpr char kVpnErrorDomain[] = "NEVPNErrorDomain";
enum class VpnErrorCode : int {
    ConfigurationInvalid = 1,
    ConfigurationDisabled = 2,
    ConnectionFailed = 3,
    ConfigurationStale = 4,
    ConfigurationReadWriteFailed = 5,
};

// Session statuses as the framework numbers them.
enum class VpnStatus : int {
    Invalid = 0,
    Disconnected = 1,
    Connecting = 2,
    Connected = 3,
    Reasserting = 4,
    Disconnecting = 5,
};

}  // namespace kestro::host
