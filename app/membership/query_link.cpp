/*
 * Builds a link from a remotely configured base and a list of parameters. buildQueryLink encodes
 * names and values separately, so that the "=" and "&" it adds are the only bare ones in the query
 * it writes.
 */
#include "app/membership/query_link.h"

#include "app/core/config/remote_config.h"
#include "app/service/request_signature.h"

#include <QStringList>

namespace kestro::membership {

namespace {

bool keptInQueryComponent(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

QString encodeQueryComponent(const QString& text) {
    static const char kHexDigits[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QByteArray encoded;
    // Room for the worst case, in which every byte becomes three characters.
    encoded.reserve(bytes.size() * 3);
    for (const char byte : bytes) {
        if (keptInQueryComponent(byte)) {
            encoded.append(byte);
        } else if (byte == ' ') {
            encoded.append('+');
        } else {
            // char may be signed, and a negative value would index outside the digit table. With
            // the cast, the bytes C3 A9 of "é" become "%C3%A9".
            const auto value = static_cast<unsigned char>(byte);
            encoded.append('%');
            encoded.append(kHexDigits[value >> 4]);
            encoded.append(kHexDigits[value & 0x0F]);
        }
    }
    return QString::fromLatin1(encoded);
}

QString buildQueryLink(const QString& configKey, const QueryParameters& parameters) {
    const auto& config = core::RemoteConfig::current();
    const std::string key = configKey.toStdString();
    if (!config.contains(key) || parameters.empty()) return {};
    const QString base = config.value(key).value_or(QString());
    QStringList pairs;
    for (const auto& [name, value] : parameters) {
        // The pairs ("q", "a b") and ("r", "1&2") become "q=a+b&r=1%262" once joined.
        pairs.append(encodeQueryComponent(name) + QLatin1Char('=') + encodeQueryComponent(value));
    }
    return base + service::querySeparator(base) + pairs.join(QLatin1Char('&'));
}

}  // namespace kestro::membership
