/*
 * Turns the selected node, the remote limits and the signed-in user into the argument maps of the
 * native "set_hive" and "set_token" calls, and sends them. The maps last built are kept on the VPN
 * controller and sent again when no screen or user model is there to rebuild them from. Two locks
 * order the work: applySelectedNode takes the settings lock first and the connection lock inside
 * it, while pushTokenConfig takes the connection lock alone. Keep that order, since the reverse
 * nesting could deadlock. After a wait the controller is checked before it is used again.
 */
#include "app/connection/node_settings.h"

#include "app/account/account_hooks.h"
#include "app/account/user_model.h"
#include "app/connection/node_controller.h"
#include "app/connection/vpn_connect.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/remote_config.h"
#include "app/core/routing/app_router.h"
#include "engine/async_completion.h"
#include "engine/method_channel.h"

#include <QHostInfo>
#include <QPointer>

#include <cmath>
#include <exception>

namespace kestro::connection {

namespace {

const core::Logger nodeSettingsLog("NodeSettings");
constexpr std::chrono::seconds kHiveLookupLimit{5};

// False also when there is no router yet; pushHiveConfig then keeps the configuration built
// earlier.
bool screenContextShown() {
    auto* router = core::AppRouter::current();
    return router && router->contextWidget();
}

// The remote value is asked for only when the node has none. A node value that is present but no
// number goes straight to the fallback: upload "abc" gives "6400" whatever the remote limit says,
// while no node value and a remote " 800 " give "800".
QString limitOrDefault(const std::optional<QString>& nodeValue, std::string_view remoteKey,
                       const char* fallback) {
    if (nodeValue) return normalizedNumber(nodeValue).value_or(QString::fromLatin1(fallback));
    return normalizedNumber(core::RemoteConfig::current().value(remoteKey))
        .value_or(QString::fromLatin1(fallback));
}

QVariantMap hiveArguments(const HiveConfig& config) {
    QVariantMap arguments;
    for (auto it = config.begin(); it != config.end(); ++it) arguments.insert(it.key(), it.value());
    return arguments;
}

// Turns the QHostInfo callback into something awaitable. The callback holds its own copy of
// `done`, so it still has an object to complete if the waiting side has given up by then.
QCoro::Task<QHostInfo> lookUpHive(QString host) {
    engine::AsyncCompletion<QHostInfo> done;
    QHostInfo::lookupHost(host, engine::detail::capturedThreadContext(),
                          [done](const QHostInfo& info) { done.complete(info); });
    co_return co_await done;
}

// The first address the name resolves to; the text itself when it resolves to none.
QCoro::Task<QString> resolveHiveAddress(QString ip) {
    auto lookup = core::withTimeout(lookUpHive(ip), kHiveLookupLimit);
    const auto info = co_await lookup;
    // A timeout, a lookup error and an empty address list are treated alike: the name goes on
    // unresolved, so slow DNS delays a push but does not stop it.
    if (!info || info->error() != QHostInfo::NoError || info->addresses().isEmpty()) co_return ip;
    co_return info->addresses().first().toString();
}

// Changes `config` in place and keeps the reference across the wait, so the caller's map must live
// until this has finished. An empty "ip" is left alone, without a lookup.
QCoro::Task<> resolveHiveIp(HiveConfig& config) {
    const QString ip = config.value(QStringLiteral("ip"));
    if (ip.isEmpty()) co_return;
    auto resolving = resolveHiveAddress(ip);
    const QString resolved = co_await resolving;
    config.insert(QStringLiteral("ip"), resolved);
}

std::optional<ServerNode> selectedNode() {
    const auto* nodes = NodeController::current();
    if (!nodes || !nodes->selection) return std::nullopt;
    return nodes->selection->selected;
}

}  // namespace

// Integers are tried first, so large ones do not lose digits in a double. " 007 " gives "7",
// "2.50" gives "2.5" and "1e3" gives "1000"; "abc" and "inf" give nothing. Decimals keep at most
// six significant digits, the default of QString::number.
std::optional<QString> normalizedNumber(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString trimmed = text->trimmed();
    bool ok = false;
    const qlonglong integer = trimmed.toLongLong(&ok);
    if (ok) return QString::number(integer);
    const double decimal = trimmed.toDouble(&ok);
    if (ok && std::isfinite(decimal)) return QString::number(decimal);
    return std::nullopt;
}

TokenConfig buildTokenConfig(const account::UserModel* user) {
    TokenConfig config;
    config.insert(QStringLiteral("app"), core::brandKey());
    // Without a signed-in user the map still has all its keys, with "token" and "uid" empty.
    const auto* account = user && user->user() ? &*user->user() : nullptr;
    config.insert(QStringLiteral("token"), account ? account->token : QString());
    QString uid;
    // The name goes before the uid, and only its presence counts: an empty name is still used.
    if (account) uid = account->name ? *account->name : account->uid.value_or(QString());
    config.insert(QStringLiteral("uid"), uid);
    config.insert(QStringLiteral("device"), core::deviceId.get());
    config.insert(QStringLiteral("version"), core::appVersion());
    return config;
}

HiveConfig buildHiveConfig(VpnController& controller, const std::optional<ServerNode>& node) {
    // Takes a pointer to a member, so that a missing node and a missing field both end as an empty
    // optional and share one default.
    const auto value = [&](auto field) { return node ? (*node).*field : std::optional<QString>(); };
    // The node's wish for IPv6 counts only in global mode; otherwise "ipv6Enable" is "off".
    const bool ipv6 = node && node->ipv6_enable && isGlobalMode(controller);
    return {{QStringLiteral("ip"), value(&ServerNode::ip).value_or(QString())},
            {QStringLiteral("port"), value(&ServerNode::port).value_or(QString())},
            {QStringLiteral("hive"), value(&ServerNode::host).value_or(QString())},
            {QStringLiteral("dnsProtocol"),
             value(&ServerNode::dns_protocol).value_or(QStringLiteral("tls"))},
            {QStringLiteral("ipv6Enable"), ipv6 ? QStringLiteral("on") : QStringLiteral("off")},
            {QStringLiteral("uploadSpeedLimit"),
             limitOrDefault(value(&ServerNode::linkup_limit), "core_upload_limit", "6400")},
            {QStringLiteral("downloadSpeedLimit"),
             limitOrDefault(value(&ServerNode::linkdown_limit), "core_download_limit", "0")}};
}

QString tlsModeOf(const std::optional<ServerNode>& node) {
    if (node && node->tls_mode) return *node->tls_mode;
    return core::RemoteConfig::current().value("tls_mode").value_or(QStringLiteral("31"));
}

QCoro::Task<> pushTokenConfig(VpnController& controller) {
    QPointer<VpnController> self(&controller);
    try {
        // Held until the try block ends, so building the map and sending it are one step to others
        // that take this lock.
        auto locking = connectionLock().lock();
        auto lock = co_await locking;
        if (!self) co_return;
        // Without a user model the credentials of the last build are sent again.
        if (auto* user = account::accountHooks().viewUserModel()) {
            self->tokenConfig = buildTokenConfig(user);
        }
        QVariantMap arguments;
        for (auto it = self->tokenConfig.begin(); it != self->tokenConfig.end(); ++it)
            arguments.insert(it.key(), it.value());
        auto send = invokeVpnMethod(QStringLiteral("set_token"), arguments, self.data());
        co_await send;
    } catch (const std::exception& error) {
        nodeSettingsLog.warning(QStringLiteral("credentials not pushed: ") +
                                QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> pushHiveConfig(VpnController& controller, std::optional<ServerNode> node) {
    QPointer<VpnController> self(&controller);
    // Done before the first wait, so configuration and TLS mode come from the same selection.
    if (screenContextShown()) {
        const auto current = selectedNode();
        controller.hiveConfig = buildHiveConfig(controller, current);
        controller.tlsMode = tlsModeOf(current);
    }
    // The given node is sent first and is not kept on the controller. The controller's own
    // configuration follows, so it is the last one the native side receives.
    if (node) {
        HiveConfig given = buildHiveConfig(controller, node);
        auto resolving = resolveHiveIp(given);
        co_await resolving;
        if (!self) co_return;
        auto send = invokeVpnMethod(QStringLiteral("set_hive"), hiveArguments(given), self.data());
        co_await send;
        if (!self) co_return;
    }
    // Resolved on a copy, because the controller may be destroyed during the lookup. Only the
    // address is written back, so other fields changed meanwhile survive, and a configuration
    // without "ip" does not gain one.
    HiveConfig current = self->hiveConfig;
    auto resolving = resolveHiveIp(current);
    co_await resolving;
    if (!self) co_return;
    if (self->hiveConfig.contains(QStringLiteral("ip")))
        self->hiveConfig.insert(QStringLiteral("ip"), current.value(QStringLiteral("ip")));
    auto send =
        invokeVpnMethod(QStringLiteral("set_hive"), hiveArguments(self->hiveConfig), self.data());
    co_await send;
}

QCoro::Task<> applySelectedNode(VpnController& controller, std::optional<ServerNode> node) {
    QPointer<VpnController> self(&controller);
    try {
        // Held through the reconnect, so node changes run one after another. The connection state
        // is read only under this lock and thus reflects the change before.
        auto lockingSettings = settingsLock().lock();
        auto settings = co_await lockingSettings;
        if (!self) co_return;
        const bool wasConnected = self->connected;
        if (wasConnected) core::spawnGuarded(disconnectVpn(*self, false));
        {
            // The inner scope releases the connection lock before reconnectAfterChange runs; only
            // the settings lock is still held then.
            auto lockingConnection = connectionLock().lock();
            auto connection = co_await lockingConnection;
            if (!self) co_return;
            auto pushing = pushHiveConfig(*self, node);
            co_await pushing;
            if (!self) co_return;
        }
        // A tunnel that was off stays off; the settings have been handed over all the same.
        if (!wasConnected) co_return;
        auto connecting = reconnectAfterChange(*self);
        co_await connecting;
    } catch (const std::exception& error) {
        nodeSettingsLog.warning(QStringLiteral("node settings not applied: ") +
                                QString::fromUtf8(error.what()));
    }
}

}  // namespace kestro::connection
