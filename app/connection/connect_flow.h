#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QVariant>

#include <optional>

class QWidget;

namespace kestro::account {
class UserModel;
}

namespace kestro::connection {

class NodeController;
class VpnController;

// What the connect button's flow needs of the home screen; the home screen implements it.
class ConnectFlowHome {
public:
    virtual ~ConnectFlowHome() = default;

    [[nodiscard]] virtual bool busy() const = 0;
    // Busy on; the status word "disconnecting" while connected, else "connecting".
    virtual void markConnectBusy() = 0;
    // Busy off; the status word recomputed.
    virtual void clearConnectBusy() = 0;
    [[nodiscard]] virtual bool mounted() const = 0;
    [[nodiscard]] virtual QWidget* context() const = 0;
    [[nodiscard]] virtual account::UserModel* userModel() const = 0;
    [[nodiscard]] virtual NodeController* nodeController() const = 0;
    [[nodiscard]] virtual VpnController* vpnController() const = 0;

    // The connection-failed dialog with `lastErrorCode` (not awaited by the flow).
    virtual void showConnectionFailedDialog() = 0;
    // The no-location dialog (not awaited by the flow); a true result opens the nodes page.
    virtual void showNoLocationDialog() = 0;
    // The plan-expired popup (guest texts first when `signedIn` is false; not awaited by the
    // flow); its result is handled when it closes.
    virtual void showPlanExpiredPopup(bool signedIn) = 0;
    // Whether the current theme's navigation menu holds the route "topSites".
    [[nodiscard]] virtual bool menuHasTopSites() const = 0;
    // The sites portal as a modal popup (not awaited).
    virtual void sitesOnConnectPopup() = 0;
    // The app state reloaded without its progress overlay (not awaited).
    virtual void reloadAppStateQuietly() = 0;
    virtual void requestHapticFeedback() = 0;
    virtual void setLastToggleEnd(QDateTime when) = 0;
};

// The connect button's action: switches the tunnel off when it is on; else refreshes the
// user, checks the plan and the node, pushes the settings, connects and waits for the
// verdict that may switch it off again.
QCoro::Task<> toggleConnection(ConnectFlowHome& home, account::UserModel* userModel = nullptr);

}  // namespace kestro::connection
