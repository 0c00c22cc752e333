/*
 * Signs requests with an MD5 digest that both ends must compute alike. signingValues() starts from
 * the built-in salt and table and lets each valid profile value replace its own. One signRequest()
 * overload stamps a JSON map, serialises it in key order and appends the salt; the other stamps a
 * path and query, runs the text through the character table and leaves the salt out. The order of
 * the steps is part of the format: changing it changes every signature.
 */
#include "app/service/request_signature.h"

#include "app/core/base/app_log.h"
#include "app/core/base/deployment_profile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace kestro::service {

namespace {

const core::Logger requestSignatureLog("RequestSignature");

constexpr int kSaltLength = 40;
constexpr int kTableLength = 11;

// Our own deployment's values; a deployment that speaks to other servers sets its own.
const char* const kBuiltInSalt = "5c2f8e1a9b7d4036e1f9a2c8b4d7e0f36a1c9e2b";
const char* const kBuiltInTable = "~kqzxwjvbnm";

}  // namespace

SigningValues builtInSigningValues() {
    return {QString::fromLatin1(kBuiltInSalt), QString::fromLatin1(kBuiltInTable)};
}

bool isValidSigningSalt(const QString& salt) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{40}$"));
    // The length test is not redundant: "$" also matches before a final line break, so 40 digits
    // plus a newline would pass the pattern alone.
    return salt.size() == kSaltLength && hex.match(salt).hasMatch();
}

bool isValidSigningTable(const QString& table) {
    if (table.size() != kTableLength) return false;
    // Digits are barred because the replacements run in sequence: if "0" became "5", the later
    // step for "5" would replace it again.
    return std::none_of(table.begin(), table.end(), [](QChar c) {
        return c.unicode() > 0x7f || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    });
}

SigningValues signingValues() {
    SigningValues values = builtInSigningValues();
    const auto& profile = core::deploymentProfile();
    // Salt and table are judged separately, so a malformed salt does not discard a valid table.
    if (profile.has(core::ProfileKey::SigningSalt)) {
        const QString salt = profile.string(core::ProfileKey::SigningSalt);
        if (isValidSigningSalt(salt)) {
            values.salt = salt;
        } else {
            requestSignatureLog.warning(
                QStringLiteral("signing_salt is not 40 hex digits; built-in used"));
        }
    }
    if (profile.has(core::ProfileKey::SigningTable)) {
        const QString table = profile.string(core::ProfileKey::SigningTable);
        if (isValidSigningTable(table)) {
            values.table = table;
        } else {
            requestSignatureLog.warning(
                QStringLiteral("signing_table is not 11 non-digit ASCII characters; "
                               "built-in used"));
        }
    }
    return values;
}

std::int64_t currentTimestampMs() { return QDateTime::currentMSecsSinceEpoch(); }

QString md5Hex(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString querySeparator(const QString& address) {
    return address.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?");
}

// Needs a table of at least 11 characters, which is not checked here. With the table
// "~abcdefghij", "a&b=10" becomes "a~b=10", then "a~b=1a" and finally "a~b=ba".
QString substituteSigningChars(const QString& text, const QString& table) {
    // Each step works on the output of the one before, as the servers do it.
    QString result = text;
    result.replace(QLatin1Char('&'), table.at(0));
    for (int digit = 0; digit < 10; ++digit) {
        result.replace(QChar(u'0' + digit), table.at(digit + 1));
    }
    return result;
}

QString signedMapText(const core::Json& params, const QString& salt) {
    std::vector<std::pair<QString, const core::Json*>> entries;
    for (const auto& [key, value] : params.items()) {
        // A signature already in the map is left out, so signing the same map again with the same
        // timestamp gives the same result.
        if (key == "sign") continue;
        entries.emplace_back(core::fromStd(key), &value);
    }
    // QString compares UTF-16 code units, which is the order the servers use.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    core::Json sorted = core::Json::object();
    // Only the top level is put in order; nested values are copied as they are.
    for (const auto& [key, value] : entries) sorted[core::toStd(key)] = *value;
    return core::dumpJson(sorted) + salt;
}

QString signRequest(core::Json& params, const SigningValues& values, std::int64_t timestamp) {
    // Anything but an object is replaced in the caller's variable too, and its content is lost.
    if (!params.is_object()) params = core::Json::object();
    // Set before hashing so that the signature covers it; an earlier timestamp is overwritten. The
    // signature itself is only returned, not stored in the map.
    params["timestamp"] = timestamp;
    return md5Hex(signedMapText(params, values.salt));
}

QString signRequest(const QString& pathAndQuery, const SigningValues& values,
                    std::int64_t timestamp) {
    const QString suffix =
        querySeparator(pathAndQuery) + QStringLiteral("timestamp=") + QString::number(timestamp);
    // Only the hashed text is substituted; the returned suffix keeps its plain digits. For
    // "/a?b=1" and timestamp 5 the suffix starts "&timestamp=5&sign=", for "/a" it starts
    // "?timestamp=5&sign=".
    const QString substituted = substituteSigningChars(pathAndQuery + suffix, values.table);
    return suffix + QStringLiteral("&sign=") + md5Hex(substituted);
}

}  // namespace kestro::service
