/*
 * Makes the small decisions behind the connect button. statusWordOf gathers the controller's flags
 * into a plain struct for statusWordFor, which picks the word from that struct alone; the other
 * functions judge a press and choose the image path.
 */
#include "app/connection/pages/home_status_word.h"

#include "app/account/user_model.h"
#include "app/connection/vpn_controller.h"

#include <QVariant>

namespace kestro::connection {

// The order of the tests is the priority. Connected, idle, not usable and tunnel status 0 gives
// "connecting"; status 2 in the same case gives "connected".
QString statusWordFor(const StatusWordInputs& inputs) {
    if (inputs.reconnecting) return QStringLiteral("reconnecting");
    if (!inputs.connected) {
        return inputs.busy ? QStringLiteral("disconnecting") : QStringLiteral("disconnected");
    }
    if (inputs.busy && inputs.packetTunnel) return QStringLiteral("connecting");
    return inputs.tunnelUsable || inputs.tunnelStatus != 0 ? QStringLiteral("connected")
                                                           : QStringLiteral("connecting");
}

QString statusWordOf(const VpnController& controller, bool busy) {
    StatusWordInputs inputs;
    inputs.reconnecting = controller.reconnectingToken != nullptr;
    inputs.connected = controller.connected;
    inputs.busy = busy;
    inputs.packetTunnel = packetTunnelAvailable();
    inputs.tunnelUsable = isTunnelUsable(controller);
    inputs.tunnelStatus = controller.tunnelStatus;
    return statusWordFor(inputs);
}

ConnectPress connectPressFor(const account::UserModel* user) {
    const bool hasRecord = user && user->user().has_value();
    const bool timeLeft = hasRecord && user->remainingPlanTime() >= std::chrono::seconds(1);
    if (user && user->isLoggedInAndValid()) return ConnectPress::Toggle;
    // Only the exact text "0 B" counts as no traffic, so an account with time left and that text
    // ends at AccountRequired.
    if (timeLeft && remainingTrafficText(user) != QLatin1String("0 B")) return ConnectPress::Toggle;
    if (!hasRecord || !timeLeft) return ConnectPress::GuestFlow;
    return ConnectPress::AccountRequired;
}

bool pressTooSoon(const QDateTime& lastToggleEnd, const QDateTime& now) {
    // The limit is inclusive: 100 ms is ignored, 101 ms passes. An invalid end time blocks
    // nothing.
    return lastToggleEnd.isValid() && lastToggleEnd.msecsTo(now) <= kConnectPressDebounce.count();
}

QString connectionImagePath(bool global) {
    return QStringLiteral("assets/images/themes/{{theme}}/connection") +
           (global ? QStringLiteral("_global") : QString()) + QStringLiteral(".png");
}

}  // namespace kestro::connection
