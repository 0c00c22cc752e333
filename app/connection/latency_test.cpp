/*
 * Measures how long a node takes to answer a small HTTP request over TLS, and acts on the outcome
 * for the selected node. testNode runs a probe, writes the timing or error to the shared node and
 * may try once more on the same clock. For the selected node, an answer leads to
 * applyTestedSelection and a failure to checkSelectedNodeReachable; either can start a silent
 * automatic choice in the region. The node's testStartedAt identifies its current test, and a
 * probe that finds another value there after a wait reports itself cancelled.
 */
#include "app/connection/latency_test.h"

#include "app/connection/auto_select.h"
#include "app/connection/node_controller.h"
#include "app/connection/node_selection.h"
#include "app/connection/node_settings.h"
#include "app/connection/routing_modes.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/json.h"
#include "app/core/base/language_values.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/service/api_client.h"
#include "app/service/host_state.h"
#include "app/service/tls_connect.h"

#include <QDateTime>
#include <QPointer>
#include <QSslSocket>
#include <QUrl>

#include <cerrno>
#include <cmath>

namespace kestro::connection {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kFirstAttemptFloor{1000};
constexpr milliseconds kRetryFloor{5000};
constexpr char kCancelled[] = "Speed test cancelled";
constexpr char kServerDown[] = "server down";

qint64 latencyNow() { return QDateTime::currentMSecsSinceEpoch(); }

// Whatever is neither a timeout nor a TLS error becomes Socket, the kind that addressNotAvailable
// looks for.
NodeTestError fromSocketError(const service::SocketError& error) {
    using service::SocketFailure;
    switch (error.kind) {
        case SocketFailure::TimedOut:
            return {NodeTestError::Kind::TimedOut, error.message, error.osError};
        case SocketFailure::Tls:
            return {NodeTestError::Kind::Tls, error.message, error.osError};
        default:
            return {NodeTestError::Kind::Socket, error.message, error.osError};
    }
}

// The ISP keyword of the user's network: the tunnel's while it reports a public address,
// else the direct one.
QString probeIspKeyword(const VpnController& vpn) {
    return vpn.publicIp().isEmpty() ? vpn.directIspKeyword : vpn.ispKeyword();
}

void reportNodeFailure(const ServerNode& node, const QString& errorText) {
    if (!core::remoteLogEventOn("node_error_single")) return;
    core::Json report = serverNodeToJson(node);
    report["message"] =
        core::toStd(QStringLiteral("Node Failed: ") + node.name.value_or(QString()));
    report["node_error"] = core::toStd(errorText);
    service::reportToErrorService(report);
}

// The time left of the test's limit for the next wait, never below the attempt's floor.
milliseconds probeWaitLimit(qint64 start, bool firstAttempt) {
    // With the default limit of 30 s and 29.5 s used, 500 ms are left, so a first attempt still
    // waits up to 1000 ms and a retry up to 5000 ms. Past the limit the remainder is negative and
    // the floor applies, so a whole test can outlast the limit.
    const qint64 limit = std::llround(core::remoteConfigNumber("node_test_timeout", 30) * 1000.0);
    const milliseconds left(limit - (latencyNow() - start));
    return std::max(left, firstAttempt ? kFirstAttemptFloor : kRetryFloor);
}

bool superseded(const NodeHandle& node, qint64 start) { return node->testStartedAt != start; }

// One probe: connect, handshake, exchange; each wait within what is left of the limit.
QCoro::Task<std::optional<NodeTestError>> probeNode(NodeController& nodes, NodeHandle node,
                                                    bool firstAttempt, qint64 start) {
    QPointer<NodeController> self(&nodes);
    const VpnController* vpn = nodes.vpnController();
    // Only a first attempt through a connected tunnel uses status_ip; a retry goes to the plain
    // ip. That difference is what makes testNode's second try worthwhile.
    const bool tunnelled = vpn && vpn->connected && firstAttempt;
    const QString address = (tunnelled ? node->status_ip : node->ip).value_or(QString());
    const QString host = node->host.value_or(QString());
    const quint16 port = static_cast<quint16>(node->port.value_or(QString()).toUInt());
    // Built before the first wait, as the controllers may be gone after it.
    const QByteArray request = nodeProbeRequest(nodes, *node);
    const NodeTestError cancelled{NodeTestError::Kind::TimedOut, QString::fromLatin1(kCancelled),
                                  0};

    const milliseconds connectLimit = probeWaitLimit(start, firstAttempt);
    auto connecting = service::connectSocket(address, port, connectLimit);
    service::SocketResult socket = co_await connecting;
    // Tested before the socket's own error, so a probe overtaken by a newer test reports
    // cancellation and not a stale failure.
    if (superseded(node, start)) co_return cancelled;
    if (!socket.ok()) co_return fromSocketError(socket.error());
    // The socket stays owned by `socket` in this frame, so the reference holds through the waits
    // below.
    QSslSocket& connected = *socket.value();

    const milliseconds handshakeLimit = probeWaitLimit(start, firstAttempt);
    auto handshaking = service::startTls(connected, host, handshakeLimit);
    const service::TlsStartResult started = co_await handshaking;
    if (superseded(node, start)) co_return cancelled;
    if (!started.ok()) co_return fromSocketError(started.error());

    const milliseconds readLimit = probeWaitLimit(start, firstAttempt);
    auto exchanging = service::exchangeUntilClosed(connected, request, readLimit);
    const auto answer = co_await exchanging;
    // The connection is dropped once the exchange ends, whether it succeeded or not.
    connected.abort();
    if (superseded(node, start)) co_return cancelled;
    if (!answer.ok()) co_return fromSocketError(answer.error());
    // The answer is written into the node here; one that is not accepted counts as the server
    // being down, although the connection itself worked.
    if (!takeProbeAnswer(*node, answer.value())) {
        co_return NodeTestError{NodeTestError::Kind::ServerDown, QString::fromLatin1(kServerDown),
                                0};
    }
    co_return std::nullopt;
}

// The message text is part of the match, so rewording it where the socket error is made would turn
// off the retry that depends on this.
bool addressNotAvailable(const NodeTestError& error) {
    return error.kind == NodeTestError::Kind::Socket &&
           error.message == QLatin1String("Connection failed") && error.osError == EADDRNOTAVAIL;
}

}  // namespace

// The listed characters stay unencoded, which gives the same result as JavaScript's
// encodeURIComponent: "A&B (x)" becomes "A%26B%20(x)".
QString encodeProbeValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("!*'()")));
}

QByteArray nodeProbeRequest(NodeController& nodes, const ServerNode& node) {
    const QString host = node.host.value_or(QString());
    // The host is sent as it is and is present even when empty, while the values added below are
    // left out when empty.
    QString query = QStringLiteral("t=") + host;
    const auto add = [&query](const char* name, const QString& value) {
        if (!value.isEmpty())
            query +=
                QLatin1Char('&') + QLatin1String(name) + QLatin1Char('=') + encodeProbeValue(value);
    };
    if (const VpnController* vpn = nodes.vpnController()) {
        add("ip", displayIp(*vpn));
        add("isp", displayIsp(*vpn));
        add("isp_keyword", probeIspKeyword(*vpn));
    }
    add("country", core::countryValues.get().detectedCountry);
    // "Connection: close" is needed because the reader waits for the server to close the
    // connection; a kept-alive one would run into the time limit.
    const QString text = QStringLiteral("GET /system/state?") + query +
                         QStringLiteral(" HTTP/1.1\r\nHost: ") + host +
                         QStringLiteral("\r\nConnection: close\r\n\r\n");
    return text.toUtf8();
}

QCoro::Task<bool> testNode(NodeController& nodes, NodeHandle node, NodeTestSuccess onSuccess,
                           NodeTestFailure onFailure, bool firstAttempt,
                           std::optional<qint64> startedAt) {
    QPointer<NodeController> self(&nodes);
    const qint64 start = startedAt.value_or(latencyNow());
    // Old results are cleared only for a fresh test. A caller that passes startedAt must already
    // have put the same value in node->testStartedAt, or the probe will take itself for
    // superseded.
    if (firstAttempt && !startedAt) {
        node->testError.reset();
        node->testTotalMs = 0;
        node->serverDelayMs = 0;
        node->ispPenaltyMs.reset();
        node->testStartedAt = start;
    }
    std::optional<NodeTestError> error;
    try {
        auto probing = probeNode(nodes, node, firstAttempt, start);
        error = co_await probing;
    } catch (const std::exception& thrown) {
        // The OS error is 0 here, so a thrown exception never matches addressNotAvailable.
        error = NodeTestError{NodeTestError::Kind::Socket, QString::fromUtf8(thrown.what()), 0};
    }
    if (!self) co_return false;
    if (!error) {
        // Counted from the first attempt's start: if that failed after 400 ms and the retry
        // answered 300 ms later, the total is 700.
        node->testTotalMs = latencyNow() - start;
        if (onSuccess) onSuccess(node);
        co_return true;
    }
    if (firstAttempt) {
        VpnController* vpn = self->vpnController();
        bool retry = false;
        // When the local address was not available, the node's settings are applied again before
        // the retry. Otherwise a retry makes sense only if the first attempt went to status_ip and
        // the plain ip differs from it.
        if (addressNotAvailable(*error) && vpn) {
            auto applying = applySelectedNode(*vpn, *node);
            co_await applying;
            retry = true;
        } else if (vpn && vpn->connected && node->status_ip != node->ip) {
            retry = true;
        }
        if (retry && self) {
            // Passing false keeps the retry from retrying again, and passing `start` keeps the
            // clock and the test's identity. The inner call reports the outcome, so the callbacks
            // are not run a second time here.
            auto again = testNode(*self, node, onSuccess, onFailure, false, start);
            const bool answered = co_await again;
            co_return answered;
        }
        if (!self) co_return false;
    }
    node->testError = error->message;
    if (onFailure) onFailure(error);
    reportNodeFailure(*node, error->message);
    co_return false;
}

void testSelectedNode(NodeController& nodes) {
    if (!nodes.selection || !nodes.selection->selected) return;
    // The selection is copied because it may change while the test runs.
    TestedSelection tested{
        nodes.selection->type, nodes.selection->region, {}, *nodes.selection->selected};
    if (const auto* regions = regionsOf(nodes.enabledNodes, tested.type)) {
        if (const auto* list = nodesOf(*regions, tested.region)) tested.regionNodes = *list;
    }
    QPointer<NodeController> self(&nodes);
    // The test writes to a separate copy of the node, which leaves tested.before untouched for the
    // comparison in applyTestedSelection.
    auto node = std::make_shared<ServerNode>(tested.before);
    core::spawnGuarded([](QPointer<NodeController> owner, NodeHandle handle,
                          TestedSelection selection) -> QCoro::Task<> {
        if (!owner) co_return;
        std::optional<NodeTestError> failure;
        auto testing = testNode(*owner, handle, {},
                                [&failure](std::optional<NodeTestError> e) { failure = e; });
        const bool answered = co_await testing;
        if (!owner) co_return;
        if (answered) {
            auto applying = applyTestedSelection(*owner, selection, handle);
            co_await applying;
        } else {
            auto checking = checkSelectedNodeReachable(*owner, selection, failure);
            co_await checking;
        }
    }(self, node, std::move(tested)));
}

QCoro::Task<> checkSelectedNodeReachable(NodeController& nodes, TestedSelection tested,
                                         std::optional<NodeTestError>) {
    QPointer<NodeController> self(&nodes);
    // While connected, a failed node test alone does not cost the selection: it stays if the API
    // host answers through the tunnel. While disconnected there is no such second opinion.
    if (VpnController* vpn = nodes.vpnController(); vpn && vpn->connected) {
        auto asking = apiReachableThroughTunnel(*vpn);
        const bool reachable = co_await asking;
        if (reachable || !self) co_return;
    }
    auto clearing = clearNodeSelection(*self);
    co_await clearing;
    // A region that held just the failed node has no alternative to choose from, so the selection
    // then stays empty.
    if (self && tested.regionNodes.size() > 1) {
        core::spawnGuarded(autoSelectInRegionSilently(*self, tested.type, tested.region,
                                                      std::move(tested.regionNodes)));
    }
}

QCoro::Task<> applyTestedSelection(NodeController& nodes, TestedSelection tested, NodeHandle node) {
    // Another node may have been selected during the test; the result then no longer concerns the
    // selection.
    if (!nodes.selection || !nodes.selection->selected ||
        !sameNode(*nodes.selection->selected, *node)) {
        co_return;
    }
    const VpnController* vpn = nodes.vpnController();
    const bool connected = vpn && vpn->connected;
    // testNode resets serverDelayMs at the start, so a positive value belongs to this test. It
    // sends the choice back to the region, but not while connected or while another automatic
    // choice is under way.
    if (node->serverDelayMs > 0 && tested.regionNodes.size() > 1 && !nodes.autoSelecting &&
        !connected) {
        core::spawnGuarded(
            autoSelectInRegionSilently(nodes, tested.type, tested.region, tested.regionNodes));
        co_return;
    }
    const ServerNode& before = tested.before;
    // The node is selected again only when one of these settings differs from the copy taken
    // before the test; otherwise the selection is left alone.
    const bool changed =
        before.tls_mode != node->tls_mode || before.dns_protocol != node->dns_protocol ||
        before.linkup_limit != node->linkup_limit ||
        before.linkdown_limit != node->linkdown_limit || before.ipv6_enable != node->ipv6_enable;
    if (changed) {
        auto selecting = selectNode(nodes, tested.type, tested.region, *node);
        co_await selecting;
    }
}

QCoro::Task<bool> apiReachableThroughTunnel(VpnController& controller) {
    const QString host = service::chosenHost();
    if (!service::validHost() || host.isEmpty()) co_return false;
    const bool throughProxy = usesProxyMethod(controller);
    // This kind of host is not asked through the proxy and counts as unreachable. As with every
    // false from here, checkSelectedNodeReachable then clears the selection.
    if (throughProxy && service::chosenHostKind() == service::kOwnTcpKind) co_return false;
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    if (!client) co_return false;
    try {
        auto pinging = service::pingHost(*client, std::chrono::seconds(10), host, throughProxy);
        const auto answer = co_await pinging;
        co_return answer.ok();
    } catch (...) {
        co_return false;
    }
}

}  // namespace kestro::connection
