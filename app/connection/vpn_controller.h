#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <optional>

namespace kestro::account {
class UserModel;
}

namespace kestro::connection {

// The application layer's one owner of the tunnel: the calling side of the VPN channel and
// the change-notifying model every screen, the tray and the node list observe.
class VpnController : public QObject {
    Q_OBJECT
public:
    explicit VpnController(QObject* parent = nullptr);
    ~VpnController() override;

    // Calls every listener; operations that say so call it.
    void notifyListeners() { emit changed(); }

    // Tunnel state.
    bool connected = false;
    int tunnelStatus = 0;  // 0 validating, 1 internet verified, -1 not verified
    int runningInternetChecks = 0;
    std::optional<QString> accessResult;
    std::optional<QString> lastErrorCode;

signals:
    void changed();
};

// The registry's controller of the calling execution context; null before it is created.
[[nodiscard]] VpnController* vpnController();

// The one road to the VPN channel: the reply, or an invalid QVariant for none. A channel
// error on "get_status" is thrown again (as VpnChannelError); on any other method it is
// logged through "print" and gives none.
QCoro::Task<QVariant> invokeVpnMethod(QString method, QVariantMap arguments = {});

// "access": sets the start-up stages 24.0 and 25.0 and the controller's access answer.
// Never throws.
QCoro::Task<> requestVpnAccess(VpnController& controller);

// The start-up steps "init" and "get_status", one after the other, each through
// runNativeInitStep; `refreshInitScreen` is the "/init" page's progress step.
QCoro::Task<> initVpnNative(std::function<void()> refreshInitScreen);

// Runs `action` within 30 s; a failure or time-out is reported as "error_native_init".
// Then refreshes the "/init" page. Never throws.
QCoro::Task<> runNativeInitStep(std::function<void()> refreshInitScreen, QString stepName,
                                std::function<QCoro::Task<>()> action);

// Whether the privileged helper tool is the VPN back-end (no packet-tunnel extension beside
// the program).
[[nodiscard]] bool usesHelperTool();

// Switches the tunnel off when it is up; failures stay inside. Notifies when asked.
QCoro::Task<> disconnectVpn(VpnController& controller, bool notify = true);

// Routing scope: whether the user ever chose one, the scope in force, the user's choice.
[[nodiscard]] bool hasRoutingChoice(VpnController& controller);
[[nodiscard]] bool isGlobalMode(VpnController& controller);
QCoro::Task<> setGlobalMode(VpnController& controller, bool global);
QCoro::Task<> applyRoutingMode(VpnController& controller);

// "0 B" without a signed-in user, "∞" for unlimited traffic, else the formatted size.
[[nodiscard]] QString remainingTrafficText(const account::UserModel* userModel);

}  // namespace kestro::connection
