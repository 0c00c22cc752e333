/*
 * Checks request signatures on the receiving side: the md5 is worked out again from the parameters
 * and the SigningValues and compared with the one sent. JSON maps are signed with the salt, query
 * targets with the substitution table.
 */
#include "testservice/api_signature.h"

#include <QRegularExpression>

namespace kestro::testservice {

bool isSignedMapValid(const core::Json& params, const service::SigningValues& values) {
    if (!params.is_object() || !params.contains("sign") || !params["sign"].is_string()) {
        return false;
    }
    if (!params.contains("timestamp") || !params["timestamp"].is_number_integer()) return false;
    const QString sign = core::fromStd(params["sign"].get<std::string>());
    return sign == service::md5Hex(service::signedMapText(params, values.salt));
}

bool isSignedQueryValid(const QString& target, const service::SigningValues& values) {
    // Anchored at the end, so the timestamp and a lowercase sign must be the last two items.
    static const QRegularExpression tail(
        QStringLiteral(R"([?&]timestamp=(\d+)&sign=([0-9a-f]{32})$)"));
    const auto match = tail.match(target);
    if (!match.hasMatch()) return false;
    // The signed text keeps the path, the timestamp and the percent encoding as sent.
    const int signAt = target.lastIndexOf(QStringLiteral("&sign="));
    const QString signedText = service::substituteSigningChars(target.left(signAt), values.table);
    return match.captured(2) == service::md5Hex(signedText);
}

service::SigningValues testSigningValues() {
    return {QStringLiteral("0123456789abcdef0123456789abcdef01234567"),
            QStringLiteral("!abcdefghij")};
}

}  // namespace kestro::testservice
