/*
 * Checks and completes IP addresses and address blocks. Both public functions trim the text and
 * let addressFamily, built on inet_pton, tell IPv4 from IPv6.
 */
#include "app/connection/address_blocks.h"

#include <QByteArray>
#include <QStringView>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <optional>

namespace kestro::connection {

namespace {

std::optional<int> addressFamily(const QString& text) {
    const QByteArray latin = text.toLatin1();
    // toLatin1 replaces characters it cannot hold, so the round trip refuses text that would
    // change on the way to inet_pton.
    if (latin.isEmpty() || QString::fromLatin1(latin) != text) return std::nullopt;
    unsigned char buffer[sizeof(in6_addr)];
    if (::inet_pton(AF_INET, latin.constData(), buffer) == 1) return AF_INET;
    if (::inet_pton(AF_INET6, latin.constData(), buffer) == 1) return AF_INET6;
    return std::nullopt;
}

std::optional<int> prefixLength(QStringView text) {
    // Three digits are enough for 128 and keep toInt far from overflow.
    if (text.isEmpty() || text.size() > 3) return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    if (text.size() > 1 && text.front() == u'0') return std::nullopt;
    return text.toInt();
}

}  // namespace

bool isValidIpOrCidr(const QString& text) {
    const QString trimmed = text.trimmed();
    const qsizetype slash = trimmed.indexOf(QLatin1Char('/'));
    const auto family = addressFamily(slash < 0 ? trimmed : trimmed.left(slash));
    if (!family) return false;
    if (slash < 0) return true;
    const auto prefix = prefixLength(QStringView(trimmed).mid(slash + 1));
    return prefix && *prefix <= (*family == AF_INET ? 32 : 128);
}

// Does not validate: text that is no address also gets "/32", so check with isValidIpOrCidr first.
QString normalizeCidr(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.contains(QLatin1Char('/'))) return trimmed;
    return trimmed +
           (addressFamily(trimmed) == AF_INET6 ? QStringLiteral("/128") : QStringLiteral("/32"));
}

}  // namespace kestro::connection
