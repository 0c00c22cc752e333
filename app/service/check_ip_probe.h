#pragma once

#include "app/service/check_ip_values.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QList>

#include <chrono>
#include <optional>

namespace kestro::service {

using std::chrono::milliseconds;

// The waits of the check-IP page, in one place so tests can shorten them.
struct CheckIpLimits {
    milliseconds targetLookup{3000};
    milliseconds targetConnect{3000};
    milliseconds targetHandshake{3000};
    int targetAttempts = 2;
    milliseconds ipv6Lookup{8000};
    milliseconds ipInfoV6{4000};
    milliseconds serverLookup{5000};
};

// The addresses of `host` (a literal gives itself); empty on failure or past `limit`.
QCoro::Task<QList<QHostAddress>> resolveAddresses(QString host, milliseconds limit,
                                                  bool ipv6Only = false);
// The shortest of the successful attempts (a TCP connect plus a handshake verified for the
// target's host, nothing sent) in whole milliseconds; none when every attempt failed.
QCoro::Task<std::optional<int>> testConnectionTarget(ConnectionTarget target,
                                                     CheckIpLimits limits = {});

}  // namespace kestro::service
