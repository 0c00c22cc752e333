#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>

namespace kestro::account {
class UserModel;
}

namespace kestro::connection {

class VpnController;

// What the home screen's status word is made from.
struct StatusWordInputs {
    bool reconnecting = false;
    bool connected = false;
    bool busy = false;
    bool packetTunnel = false;
    bool tunnelUsable = false;
    int tunnelStatus = 0;
};

// "reconnecting", "disconnecting", "disconnected", "connecting" or "connected".
[[nodiscard]] QString statusWordFor(const StatusWordInputs& inputs);
[[nodiscard]] QString statusWordOf(const VpnController& controller, bool busy);

// What a press of the connect button leads to.
enum class ConnectPress {
    Toggle,           // switch the tunnel on or off
    GuestFlow,        // no account or no plan time: the guest flow, without its status prompt
    AccountRequired,  // an account with time but no traffic
};
[[nodiscard]] ConnectPress connectPressFor(const account::UserModel* user);

// Presses this close to the end of the last toggle are ignored.
inline constexpr std::chrono::milliseconds kConnectPressDebounce{100};
[[nodiscard]] bool pressTooSoon(const QDateTime& lastToggleEnd, const QDateTime& now);

// The connection image of the theme for the routing scope.
[[nodiscard]] QString connectionImagePath(bool global);

}  // namespace kestro::connection
