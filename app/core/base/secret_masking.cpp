/*
 * Replaces secret values with a fixed mask in JSON trees and in plain text. Both routes let
 * isSecretKey decide by the key's name, never by the value. The JSON route rebuilds the tree
 * recursively, while the text route finds candidate pairs with a regular expression and then puts
 * each key to the same test.
 */
#include "app/core/base/secret_masking.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cctype>

namespace kestro::core {

namespace {

// Matched against the lower-cased key, as a whole word part: "token", "newRelicToken",
// "verify_code", "sign", "password2" all count.
constexpr std::array kSecretWords = {"password", "passwd", "pwd",    "token",  "secret",
                                     "code",     "sign",   "signature", "key", "cookie",
                                     "authorization"};

std::string lowered(std::string_view key) {
    std::string text(key);
    // The unsigned char parameter matters: passing a negative char to std::tolower is undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Built once on first use and shared afterwards. Group 2 is the key and group 4 the value, either
// a quoted string or a run up to an ampersand, white space, comma or closing brace;
// maskSecretsInText relies on these numbers.
const QRegularExpression& secretPairPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"(("?)([A-Za-z_]*(?:password|passwd|pwd|token|secret|code|sign|signature|)"
                       R"(key|cookie|authorization)[A-Za-z0-9_]*)("?\s*[:=]\s*)("[^"]*"|[^&\s,}]*))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

}  // namespace

bool isSecretKey(std::string_view key) {
    const std::string text = lowered(key);
    // "country_code" and "error_code" are not secrets; a code that verifies is.
    if (text.find("error_code") != std::string::npos || text == "status_code" ||
        text.find("country") != std::string::npos || text.find("lang") != std::string::npos ||
        text.find("region") != std::string::npos || text.find("keyword") != std::string::npos) {
        // The exceptions must come before the word search, as "country_code" contains "code" and
        // would otherwise be masked.
        return false;
    }
    return std::any_of(kSecretWords.begin(), kSecretWords.end(),
                       [&](const char* word) { return text.find(word) != std::string::npos; });
}

Json maskSecrets(const Json& value) {
    if (value.is_object()) {
        Json masked = Json::object();
        for (const auto& [key, item] : value.items()) {
            // A null stays null, so an absent value remains visible. An object or array under a
            // secret key is replaced whole, without descending into it.
            masked[key] = isSecretKey(key) && !item.is_null() ? Json(toStd(kMaskedSecret))
                                                              : maskSecrets(item);
        }
        return masked;
    }
    if (value.is_array()) {
        Json masked = Json::array();
        for (const auto& item : value) masked.push_back(maskSecrets(item));
        return masked;
    }
    return value;
}

QString maskSecretsInText(const QString& text) {
    QString result;
    qsizetype last = 0;
    auto matches = secretPairPattern().globalMatch(text);
    while (matches.hasNext()) {
        const auto match = matches.next();
        // Skipping leaves last where it was, so the pair is copied unchanged along with the next
        // piece of text.
        if (!isSecretKey(match.captured(2).toStdString())) continue;
        // For "token=abc&lang=de" this copies "token=", the mask follows, last becomes 9, and the
        // tail "&lang=de" is added after the loop.
        result += text.mid(last, match.capturedStart(4) - last);
        const bool quoted = match.captured(4).startsWith(QLatin1Char('"'));
        // A quoted value keeps its quotes, so masked JSON text keeps its shape.
        result += quoted ? QStringLiteral("\"***\"") : kMaskedSecret;
        last = match.capturedEnd(4);
    }
    result += text.mid(last);
    return result;
}

}  // namespace kestro::core
