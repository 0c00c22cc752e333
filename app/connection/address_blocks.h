#pragma once

#include <QString>

namespace kestro::connection {

// Whether `text` (blanks around it aside) is an address or an address block in canonical
// form: four decimal parts for IPv4 or an IPv6 address without a zone, optionally followed
// by "/" and a plain decimal prefix length that fits the family. Shorthand ("127.1"), octal
// and hex parts, single numbers, zones and signed, blank or zero-led prefixes are refused.
[[nodiscard]] bool isValidIpOrCidr(const QString& text);

// A valid address or block as a block: an address gets "/32", or "/128" for IPv6.
[[nodiscard]] QString normalizeCidr(const QString& text);

}  // namespace kestro::connection
