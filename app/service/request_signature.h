#pragma once

#include "app/core/base/json.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace kestro::service {

// The values the client shares with its servers for signing.
struct SigningValues {
    QString salt;   // 40 hexadecimal digits, appended to the map form's JSON text
    QString table;  // 11 characters: the replacements of "&" and then of "0" to "9"
};

// The deployment profile's `signing_salt` and `signing_table`, else the built-in values.
// A malformed profile value is logged and the built-in one used.
[[nodiscard]] SigningValues signingValues();
[[nodiscard]] SigningValues builtInSigningValues();
[[nodiscard]] bool isValidSigningSalt(const QString& salt);
[[nodiscard]] bool isValidSigningTable(const QString& table);

// Milliseconds since the Unix epoch; tests fix it.
using TimestampSource = std::function<std::int64_t()>;
[[nodiscard]] std::int64_t currentTimestampMs();

// MD5 of the UTF-8 bytes as 32 lower-case hexadecimal digits.
[[nodiscard]] QString md5Hex(const QString& text);

// "&" when the text holds "?", else "?".
[[nodiscard]] QString querySeparator(const QString& address);

// Map form: puts "timestamp" into `params` and gives the signature of the sorted map.
QString signRequest(core::Json& params, const SigningValues& values,
                    std::int64_t timestamp);
// Text form: the suffix ("?timestamp=...&sign=..." or "&timestamp=...") for a path and query.
[[nodiscard]] QString signRequest(const QString& pathAndQuery, const SigningValues& values,
                                  std::int64_t timestamp);

// Detail of both forms, shared with the test service that checks signatures.
[[nodiscard]] QString substituteSigningChars(const QString& text, const QString& table);
[[nodiscard]] QString signedMapText(const core::Json& params, const QString& salt);

}  // namespace kestro::service
