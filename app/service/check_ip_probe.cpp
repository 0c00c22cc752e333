/*
 * Measures how quickly a site accepts a verified TLS connection. A host name is first turned into
 * addresses, one address is picked, and several connections are then timed against it one after
 * another. The lookup has its own limit and is finished before any stopwatch starts, so it does
 * not count towards the result.
 */
#include "app/service/check_ip_probe.h"

#include "app/core/base/async.h"
#include "app/service/tls_connect.h"
#include "engine/async_completion.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QSslSocket>

#include <algorithm>

namespace kestro::service {

namespace {

QCoro::Task<QHostInfo> checkIpLookUp(QString host) {
    engine::AsyncCompletion<QHostInfo> done;
    // The callback holds its own copy of the completion, so it does not depend on this coroutine's
    // frame.
    QHostInfo::lookupHost(host, engine::detail::capturedThreadContext(),
                          [done](const QHostInfo& info) { done.complete(info); });
    co_return co_await done;
}

}  // namespace

QCoro::Task<QList<QHostAddress>> resolveAddresses(QString host, milliseconds limit, bool ipv6Only) {
    QList<QHostAddress> addresses;
    if (QHostAddress literal(host); !literal.isNull()) {
        addresses << literal;
    } else {
        auto lookup = core::withTimeout(checkIpLookUp(host), limit);
        const auto info = co_await lookup;
        // No value means the limit passed first; a value can still carry a lookup error. Both give
        // an empty list.
        if (!info || info->error() != QHostInfo::NoError) co_return {};
        addresses = info->addresses();
    }
    if (ipv6Only) {
        addresses.removeIf([](const QHostAddress& address) {
            return address.protocol() != QAbstractSocket::IPv6Protocol;
        });
    }
    co_return addresses;
}

QCoro::Task<std::optional<int>> testConnectionTarget(ConnectionTarget target,
                                                     CheckIpLimits limits) {
    auto lookup = resolveAddresses(target.host, limits.targetLookup);
    const QList<QHostAddress> addresses = co_await lookup;
    if (addresses.isEmpty()) co_return std::nullopt;
    // The first IPv4 address is preferred; the first address of another kind serves only when
    // there is none.
    QHostAddress address = addresses.first();
    for (const auto& candidate : addresses) {
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
            address = candidate;
            break;
        }
    }
    std::optional<int> best;
    for (int attempt = 0; attempt < limits.targetAttempts; ++attempt) {
        QElapsedTimer stopwatch;
        stopwatch.start();
        TlsConnectOptions options;
        options.host = address.toString();
        // A parsed target may carry any int as its port. Clamping turns 70000 into 65535, where
        // the bare cast would wrap it to 4464.
        options.port = static_cast<quint16>(std::clamp(target.port, 0, 65535));
        // The connection goes to the numeric address, so the handshake needs the host name
        // separately.
        options.serverName = target.host;
        options.limit = limits.targetConnect;
        options.handshakeLimit = limits.targetHandshake;
        auto connecting = connectTls(options);
        SocketResult socket = co_await connecting;
        const int elapsed = static_cast<int>(stopwatch.elapsed());
        // A failed attempt is left out without ending the loop: a failure followed by 31 ms gives
        // 31.
        if (!socket) continue;
        (*socket)->abort();  // nothing is sent
        best = best ? std::min(*best, elapsed) : elapsed;
    }
    co_return best;
}

}  // namespace kestro::service
