#include "app/service/public_address.h"

#include <QHostAddress>

namespace kestro::service {

namespace {

constexpr qsizetype kCountryCodeLength = 2;
// Longer than any address text; keeps a page of HTML away from the address parser.
constexpr qsizetype kMaxAddressTextLength = 64;

bool isAsciiLetterOfCountry(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

}  // namespace

std::optional<QString> parsePublicAddress(QStringView text, IpFamily family) {
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaxAddressTextLength) return std::nullopt;
    const QString candidate = trimmed.toString();
    QHostAddress address;
    if (!address.setAddress(candidate)) return std::nullopt;
    if (family == IpFamily::V4) {
        // Qt also reads shortened and octal forms ("1.2.3", "010.0.0.1"): only the plain one.
        if (address.protocol() != QAbstractSocket::IPv4Protocol) return std::nullopt;
        if (address.toString() != candidate) return std::nullopt;
        return candidate;
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return std::nullopt;
    if (!address.scopeId().isEmpty() || candidate.contains(u'%')) return std::nullopt;
    return address.toString();
}

std::optional<QString> parseCountryCode(QStringView text) {
    const QStringView trimmed = text.trimmed();
    if (trimmed.size() != kCountryCodeLength) return std::nullopt;
    for (const QChar c : trimmed) {
        if (!isAsciiLetterOfCountry(c)) return std::nullopt;
    }
    return trimmed.toString();
}

}  // namespace kestro::service
