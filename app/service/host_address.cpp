/*
 * Decides whether a text is exactly one accepted host address, by scanning views into the caller's
 * text without keeping state. The entry function strips the scheme, cuts off the port after any
 * bracketed part and hands the rest to the IPv6 check or the name check. The name check passes a
 * host whose last label is all digits on to the IPv4 check, so digits and dots can never pass as a
 * DNS name.
 */
#include "app/service/host_address.h"

#include <QHostAddress>
#include <QString>

namespace kestro::service {

namespace {

constexpr QStringView kHostHttpsScheme = u"https://";
constexpr QStringView kHostOwnTcpScheme = u"tcp://";
constexpr qsizetype kMaxHostNameLength = 253;
constexpr qsizetype kMaxHostLabelLength = 63;
constexpr qsizetype kMaxHostPortDigits = 5;
constexpr int kMaxHostPort = 65535;
constexpr int kHostIpv4Parts = 4;
constexpr int kMaxHostIpv4Part = 255;
constexpr qsizetype kMaxHostIpv4PartDigits = 3;

bool isHostDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool isHostDigits(QStringView text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
        if (!isHostDigit(c)) return false;
    }
    return true;
}

// Decimal without sign or leading zeros; -1 when it is not one or exceeds `max`.
int hostDecimal(QStringView text, qsizetype maxDigits, int max) {
    // The digit cap comes before the sum so that it cannot overflow an int: callers allow at most
    // 5 digits, so the sum stays at or below 99999.
    if (!isHostDigits(text) || text.size() > maxDigits) return -1;
    if (text.size() > 1 && text.front() == u'0') return -1;
    int value = 0;
    for (const QChar c : text) value = value * 10 + (c.unicode() - u'0');
    return value <= max ? value : -1;
}

bool isHostIpv4(QStringView text) {
    const auto parts = text.split(u'.');
    if (parts.size() != kHostIpv4Parts) return false;
    for (const QStringView part : parts) {
        if (hostDecimal(part, kMaxHostIpv4PartDigits, kMaxHostIpv4Part) < 0) return false;
    }
    return true;
}

bool isHostLabel(QStringView label) {
    // Refusing empty labels is what rejects "a..b" and a trailing dot as in "a.b.".
    if (label.isEmpty() || label.size() > kMaxHostLabelLength) return false;
    if (label.front() == u'-' || label.back() == u'-') return false;
    for (const QChar c : label) {
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!letter && !isHostDigit(c) && c != u'-') return false;
    }
    return true;
}

bool isHostName(QStringView host) {
    if (host.isEmpty() || host.size() > kMaxHostNameLength) return false;
    const auto labels = host.split(u'.');
    // No top-level name is all digits: such a host must be an IPv4 address.
    if (isHostDigits(labels.back())) return isHostIpv4(host);
    for (const QStringView label : labels) {
        if (!isHostLabel(label)) return false;
    }
    return true;
}

bool isHostIpv6Literal(QStringView host) {
    // The shortest literal is "[::]", four characters.
    if (host.size() < 4 || host.front() != u'[' || host.back() != u']') return false;
    const QStringView inner = host.sliced(1, host.size() - 2);
    for (const QChar c : inner) {
        const bool hex = isHostDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex && c != u':' && c != u'.') return false;  // no zone ids
    }
    QHostAddress address;
    return address.setAddress(inner.toString()) &&
           address.protocol() == QAbstractSocket::IPv6Protocol;
}

}  // namespace

bool isWellFormedHostAddress(QStringView address) {
    bool portRequired = false;
    QStringView authority;
    if (address.startsWith(kHostHttpsScheme)) {
        authority = address.sliced(kHostHttpsScheme.size());
    } else if (address.startsWith(kHostOwnTcpScheme)) {
        authority = address.sliced(kHostOwnTcpScheme.size());
        portRequired = true;
    } else {
        return false;
    }
    // The port follows the last ":" after any bracketed IPv6 address.
    const qsizetype bracketEnd = authority.startsWith(u'[') ? authority.indexOf(u']') : -1;
    if (authority.startsWith(u'[') && bracketEnd < 0) return false;
    // Starting at the bracket skips the colons inside "[::1]:443". Without brackets the first
    // colon counts, so "a:1:2" leaves "1:2" as the port and fails.
    const qsizetype colon = authority.indexOf(u':', bracketEnd < 0 ? 0 : bracketEnd);
    const QStringView host = colon < 0 ? authority : authority.first(colon);
    // hostDecimal gives -1 for malformed text, so the test below 1 refuses that and port 0
    // together.
    if (colon < 0) {
        if (portRequired) return false;
    } else if (hostDecimal(authority.sliced(colon + 1), kMaxHostPortDigits, kMaxHostPort) < 1) {
        return false;
    }
    return host.startsWith(u'[') ? isHostIpv6Literal(host) : isHostName(host);
}

}  // namespace kestro::service
