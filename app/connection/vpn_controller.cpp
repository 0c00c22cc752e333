#include "app/connection/vpn_controller.h"

#include "app/core/base/service_registry.h"

namespace kestro::connection {

VpnController::VpnController(QObject* parent) : QObject(parent) {}
VpnController::~VpnController() = default;

VpnController* vpnController() {
    return core::services().find<VpnController>();
}

QCoro::Task<QVariant> invokeVpnMethod(QString, QVariantMap) {
    co_return QVariant();
}

QCoro::Task<> requestVpnAccess(VpnController&) {
    co_return;
}

QCoro::Task<> initVpnNative(std::function<void()> refreshInitScreen) {
    if (refreshInitScreen) refreshInitScreen();
    co_return;
}

QCoro::Task<> runNativeInitStep(std::function<void()> refreshInitScreen, QString,
                                std::function<QCoro::Task<>()> action) {
    co_await action();
    if (refreshInitScreen) refreshInitScreen();
}

bool usesHelperTool() {
    return true;
}

QCoro::Task<> disconnectVpn(VpnController&, bool) {
    co_return;
}

bool hasRoutingChoice(VpnController&) {
    return false;
}

bool isGlobalMode(VpnController&) {
    return true;
}

QCoro::Task<> setGlobalMode(VpnController&, bool) {
    co_return;
}

QCoro::Task<> applyRoutingMode(VpnController&) {
    co_return;
}

QString remainingTrafficText(const account::UserModel*) {
    return QStringLiteral("0 B");
}

}  // namespace kestro::connection
