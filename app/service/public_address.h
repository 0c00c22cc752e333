#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace kestro::service {

enum class IpFamily { V4, V6 };

// The address an IP echo or information service answered, in its usual text form, or none
// when the text (surrounding whitespace aside) is not an address of that family: a dotted
// IPv4 address exactly as the address writes itself, or an IPv6 address without a zone.
[[nodiscard]] std::optional<QString> parsePublicAddress(QStringView text, IpFamily family);

// A two-letter country code (ASCII letters, surrounding whitespace aside) as it was written,
// or none.
[[nodiscard]] std::optional<QString> parseCountryCode(QStringView text);

}  // namespace kestro::service
