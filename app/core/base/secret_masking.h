#pragma once

#include "app/core/base/json.h"

#include <QString>

namespace kestro::core {

inline const QString kMaskedSecret = QStringLiteral("***");

// Whether a key names a secret: passwords, tokens, verification codes, keys, signatures.
[[nodiscard]] bool isSecretKey(std::string_view key);

// A copy of `value` with the value of every secret key, at any depth, replaced by "***".
[[nodiscard]] Json maskSecrets(const Json& value);

// `text` with "key=value" and "\"key\": value" pairs of secret keys masked; other text stays.
[[nodiscard]] QString maskSecretsInText(const QString& text);

}  // namespace kestro::core
