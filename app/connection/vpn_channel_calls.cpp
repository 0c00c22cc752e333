/*
 * Carries method calls between the app and the native VPN side in both directions. Outgoing calls
 * go through the controller's callChannel, and invokeVpnMethod turns the result into a plain
 * value: a failed status call throws, while other methods give an empty value. Incoming calls
 * arrive at the handler set by listenNativeVpnCalls, which passes them to onNativeVpnCall and then
 * answers.
 */
#include "app/connection/vpn_call_values.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/guarded_spawn.h"
#include "engine/method_channel.h"

namespace kestro::connection {

using namespace vpn_detail;

namespace {

constexpr char kHelperUnavailable[] = "vpn_helper_unavailable";

// An empty map goes out as a null argument, not as a map without entries.
QVariant callArguments(const QVariantMap& arguments) {
    return arguments.isEmpty() ? QVariant() : QVariant(arguments);
}

}  // namespace

QCoro::Task<QVariant> invokeVpnMethod(QString method, QVariantMap arguments,
                                      VpnController* controller) {
    const bool isStatus = method == QLatin1String(kGetStatus);
    if (!controller) controller = vpnController();
    if (!controller) {
        if (isStatus) throw VpnCallFailed(QStringLiteral("get_status: no VPN controller"));
        co_return QVariant();
    }
    QPointer<VpnController> self(controller);
    auto call = controller->callChannel(method, callArguments(arguments));
    const engine::MethodResult result = co_await call;
    switch (result.kind()) {
        case engine::MethodResult::Kind::Success:
            co_return result.value();
        case engine::MethodResult::Kind::Error:
            // A status call must not hide a failure, because an empty value could be read as
            // tunnel off; pollVpnStatus catches the exception and uses its fallback.
            if (isStatus) throw VpnChannelError(method, result.channelError());
            // The error is sent to the native log in the background; the caller does not wait for
            // it and sees only the empty value.
            if (self) {
                core::spawnGuarded(logToNative(
                    method + QStringLiteral(": ") + channelErrorText(result.channelError()),
                    self.data()));
            }
            co_return QVariant();
        case engine::MethodResult::Kind::NotImplemented:
            if (isStatus) throw VpnCallFailed(method + QStringLiteral(": not implemented"));
            co_return QVariant();
        case engine::MethodResult::Kind::Failed:
            if (isStatus) throw VpnCallFailed(result.failure());
            co_return QVariant();
    }
    co_return QVariant();
}

QCoro::Task<> logToNative(QString message, VpnController* controller) {
    if (!controller) controller = vpnController();
    if (!controller) {
        vpnControllerLog.warning(QStringLiteral("print without a VPN controller: ") + message);
        co_return;
    }
    // Calls the channel directly: through invokeVpnMethod an error answer to a print would set off
    // another print.
    auto call = controller->callChannel(QStringLiteral("print"),
                                        QVariantMap{{QStringLiteral("message"), message}});
    const engine::MethodResult result = co_await call;
    if (!result.isSuccess()) {
        const QString reason =
            result.isError() ? channelErrorText(result.channelError()) : result.failure();
        vpnControllerLog.warning(QStringLiteral("print failed: ") + reason);
    }
}

QString mapNativeErrorCode(const QString& code) {
    static const QMap<QString, QString> table = {
        {QStringLiteral("symbol_not_found"), QStringLiteral("2000")},
        {QStringLiteral("file_not_found"), QStringLiteral("2012")},
        {QStringLiteral("timeout"), QStringLiteral("3000")},
        {QStringLiteral("xpc_connection_error"), QStringLiteral("1000")},
    };
    // Codes outside the table pass unchanged: "timeout" gives "3000", "2007" stays "2007".
    return table.value(code, code);
}

void listenNativeVpnCalls(VpnController& controller) {
    auto* target = controller.channel();
    if (!target) {
        vpnControllerLog.warning(QStringLiteral("no VPN channel to listen on"));
        return;
    }
    QPointer<VpnController> self(&controller);
    target->setMethodCallHandler(
        [self](const engine::MethodCall& call, const engine::MethodReply& reply) {
            // The handler may outlive the controller; the native side gets its answer even then,
            // and for unknown methods too.
            if (self) onNativeVpnCall(*self, call.method);
            reply.success();
        });
}

void onNativeVpnCall(VpnController& controller, const QString& method) {
    if (method != QLatin1String(kHelperUnavailable)) return;
    setConnected(controller, false);
    controller.notifyListeners();
}

}  // namespace kestro::connection
