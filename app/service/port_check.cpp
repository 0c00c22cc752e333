/*
 * Finds out which loopback ports accept a TCP connection and turns the answers into text. Each
 * port gets its own coroutine for the connection attempt, the set probe awaits them together, and
 * the formatting functions work on finished results without any I/O.
 */
#include "app/service/port_check.h"

#include "app/core/base/async.h"
#include "app/service/tls_connect.h"

#include <QSslSocket>
#include <QStringList>

namespace kestro::service {

QCoro::Task<bool> probeLocalPort(quint16 port, std::chrono::milliseconds limit) {
    auto connecting = connectSocket(QStringLiteral("127.0.0.1"), port, limit);
    SocketResult socket = co_await connecting;
    if (!socket) co_return false;
    (*socket)->abort();
    co_return true;
}

QCoro::Task<std::vector<PortProbe>> probeLocalPortSet(PortCheckLimits limits) {
    std::vector<QCoro::Task<bool>> probes;
    for (const quint16 port : limits.ports) probes.push_back(probeLocalPort(port, limits.connect));
    auto all = core::whenAll(std::move(probes));
    const std::vector<bool> open = co_await all;
    std::vector<PortProbe> results;
    for (std::size_t i = 0; i < limits.ports.size(); ++i) {
        // Pairing by index relies on whenAll giving its answers in the order the probes were
        // pushed, which is the order of the ports.
        results.push_back({limits.ports[i], open[i]});
    }
    co_return results;
}

QString portCheckLine(const PortProbe& probe) {
    return QString::number(probe.port) + QStringLiteral(": ") +
           (probe.open ? QStringLiteral("OPEN") : QStringLiteral("closed"));
}

QString portCheckText(const std::vector<PortProbe>& probes) {
    QStringList lines;
    for (const auto& probe : probes) lines << portCheckLine(probe);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace kestro::service
