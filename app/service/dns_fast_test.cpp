/*
 * Times a DNS resolver by sending it a fixed query over UDP and waiting for an answer. The
 * resolver comes from the deployment profile or the built-in address, and both pass through
 * parseDnsResolver. Each timing uses a socket of its own, and dnsTestStats then sums up the times
 * of a whole run.
 */
#include "app/service/dns_fast_test.h"

#include "app/core/base/deployment_profile.h"
#include "app/core/base/signal_or_gone.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

namespace kestro::service {

namespace {

const QString kBuiltInDnsResolver = QStringLiteral("1.1.1.1");

}  // namespace

QByteArray dnsProbeQuery() {
    static const char bytes[] = {
        0x19, 0x6B,  // id
        0x01, 0x00,  // standard query, recursion desired
        0x00, 0x01,  // one question
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 'a',  'p',  'p',
        'l',  'e',  0x03, 'c',  'o',  'm',  0x00, 0x00, 0x01,  // A
        0x00, 0x01,                                            // IN
    };
    // The size has to be given, because the query contains zero bytes at which a plain C string
    // would end.
    return QByteArray(bytes, sizeof(bytes));
}

std::optional<DnsResolverAddress> parseDnsResolver(const QString& text) {
    const QString trimmed = text.trimmed();
    const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
    DnsResolverAddress resolver;
    QString host = trimmed;
    if (colon >= 0) {
        bool ok = false;
        const uint port = trimmed.mid(colon + 1).toUInt(&ok);
        if (!ok || port == 0 || port > 65535) return std::nullopt;
        resolver.port = static_cast<quint16>(port);
        host = trimmed.left(colon);
    }
    // Only numeric addresses are accepted; a host name fails here, as no lookup is made.
    if (!resolver.address.setAddress(host) ||
        resolver.address.protocol() != QAbstractSocket::IPv4Protocol) {
        return std::nullopt;
    }
    return resolver;
}

std::optional<DnsResolverAddress> dnsTestResolver() {
    return parseDnsResolver(
        core::deploymentProfile().string(core::ProfileKey::DnsResolver, kBuiltInDnsResolver));
}

QCoro::Task<std::optional<double>> timeDnsQuery(DnsResolverAddress resolver, QByteArray query,
                                                milliseconds limit) {
    auto socket = std::make_unique<QUdpSocket>();
    // Port 0 lets the system pick a free local port.
    if (!socket->bind(QHostAddress::AnyIPv4, 0)) co_return std::nullopt;
    QElapsedTimer stopwatch;
    stopwatch.start();
    if (socket->writeDatagram(query, resolver.address, resolver.port) < 0) co_return std::nullopt;
    QDeadlineTimer deadline(limit);
    while (!deadline.hasExpired()) {
        // Waiting datagrams are read before the next wait, since readyRead does not announce again
        // what is already pending. An invalid datagram is passed over and the wait goes on within
        // the same deadline.
        while (socket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = socket->receiveDatagram();
            if (datagram.isValid()) co_return static_cast<double>(stopwatch.elapsed());
        }
        // The deadline can run out between the loop's check and this line; at least 1 ms keeps the
        // wait positive.
        const auto remaining = milliseconds(std::max<qint64>(1, deadline.remainingTime()));
        auto readable = core::signalOrGone(socket.get(), &QUdpSocket::readyRead, remaining);
        co_await readable;
    }
    co_return std::nullopt;
}

std::optional<DnsTestStats> dnsTestStats(const std::vector<double>& times) {
    std::vector<double> answered;
    // Failures lower only the count and do not distort the average: 10, infinity and 20 give 2
    // successful, fastest 10, slowest 20, average 15.
    std::copy_if(times.begin(), times.end(), std::back_inserter(answered),
                 [](double time) { return std::isfinite(time); });
    if (answered.empty()) return std::nullopt;
    const auto [fastest, slowest] = std::minmax_element(answered.begin(), answered.end());
    DnsTestStats stats;
    stats.successful = static_cast<int>(answered.size());
    stats.fastest = *fastest;
    stats.slowest = *slowest;
    stats.average = std::accumulate(answered.begin(), answered.end(), 0.0) /
                    static_cast<double>(answered.size());
    return stats;
}

}  // namespace kestro::service
