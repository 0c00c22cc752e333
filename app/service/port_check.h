#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <vector>

namespace kestro::service {

// The loopback ports the testers' check probes, in order: 9876 is the local proxy port of
// the proxy routing method, 1234 is probed beside it.
struct PortCheckLimits {
    std::vector<quint16> ports = {1234, 9876};
    std::chrono::milliseconds connect{300};
};

struct PortProbe {
    quint16 port = 0;
    bool open = false;
};

// Whether a TCP connection to 127.0.0.1 on `port` opens within `limit`; it is closed at
// once and nothing is sent. Every failure answers false.
QCoro::Task<bool> probeLocalPort(quint16 port, std::chrono::milliseconds limit);
// Every port of `limits` probed at the same time, in the order of the ports.
QCoro::Task<std::vector<PortProbe>> probeLocalPortSet(PortCheckLimits limits);

// "9876: OPEN" or "1234: closed".
[[nodiscard]] QString portCheckLine(const PortProbe& probe);
// One line per probe, joined with line feeds.
[[nodiscard]] QString portCheckText(const std::vector<PortProbe>& probes);

}  // namespace kestro::service
