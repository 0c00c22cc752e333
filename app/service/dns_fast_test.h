#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHostAddress>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace kestro::service {

using std::chrono::milliseconds;

// The query every attempt sends: a standard recursive query (id 0x196B) for the A record
// of one well-known name, 27 bytes.
[[nodiscard]] QByteArray dnsProbeQuery();

struct DnsResolverAddress {
    QHostAddress address;
    quint16 port = 53;
};

// The resolver the test asks: the profile's `dns_resolver` ("ip" or "ip:port"), else a
// well-known public resolver. None when the profile's text is not a numeric IPv4 address.
[[nodiscard]] std::optional<DnsResolverAddress> dnsTestResolver();
[[nodiscard]] std::optional<DnsResolverAddress> parseDnsResolver(const QString& text);

struct DnsFastTestLimits {  // tests pass shorter ones
    int attempts = 5;
    milliseconds answer = std::chrono::seconds(3);
    milliseconds pause = std::chrono::seconds(1);
};

// Sends the query once from a fresh IPv4 socket and waits for any datagram: the time to it
// in whole milliseconds, or none on a time-out or a socket error. The content of the answer
// is not looked at.
QCoro::Task<std::optional<double>> timeDnsQuery(DnsResolverAddress resolver, QByteArray query,
                                                milliseconds limit);

struct DnsTestStats {
    int successful = 0;
    double fastest = 0;
    double slowest = 0;
    double average = 0;
};

// The statistics of one run's times, failed attempts (infinite) left out; none when every
// attempt failed.
[[nodiscard]] std::optional<DnsTestStats> dnsTestStats(const std::vector<double>& times);

}  // namespace kestro::service
