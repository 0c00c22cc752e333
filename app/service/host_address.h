#pragma once

#include <QStringView>

namespace kestro::service {

// An API host address as the host lists hold it: "https://host" or "https://host:port", or
// "tcp://host:port" for an own-TCP host. The host is a DNS name of letters, digits and
// hyphens, a dotted IPv4 address or a bracketed IPv6 address; the port is 1 to 65535 written
// without leading zeros. No user info, path, query or fragment, and nothing around it.
[[nodiscard]] bool isWellFormedHostAddress(QStringView address);

}  // namespace kestro::service
