#pragma once

#include "app/core/base/json.h"
#include "app/support_chat/chat_error.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <string_view>

// How the chat record readers read one member: strict about types, lenient about absence.
namespace kestro::support_chat::detail {

// A JSON number written without a decimal point or exponent that fits 64 bits.
[[nodiscard]] bool isChatInteger(const core::Json& value);
[[nodiscard]] bool hasInteger(const core::Json& object, std::string_view key);
[[nodiscard]] bool hasStringMember(const core::Json& object, std::string_view key);

// The member's value, none when it is missing or null; another JSON type is a type error.
[[nodiscard]] ChatResult<std::optional<qint64>> optionalInteger(const core::Json& object,
                                                                std::string_view key);
[[nodiscard]] ChatResult<std::optional<QString>> optionalText(const core::Json& object,
                                                              std::string_view key);
[[nodiscard]] ChatResult<std::optional<bool>> optionalBoolean(const core::Json& object,
                                                              std::string_view key);
// A text that is no date-time is a format error.
[[nodiscard]] ChatResult<std::optional<QDateTime>> optionalDateTime(const core::Json& object,
                                                                    std::string_view key);

// Present with that type, else a type error.
[[nodiscard]] ChatResult<qint64> requiredInteger(const core::Json& object, std::string_view key);
[[nodiscard]] ChatResult<bool> requiredBoolean(const core::Json& object, std::string_view key);
[[nodiscard]] ChatResult<QDateTime> requiredDateTime(const core::Json& object,
                                                     std::string_view key);

// The member as it is, null when it is missing.
[[nodiscard]] const core::Json& memberOrNull(const core::Json& object, std::string_view key);

// The type error for `value` where `wanted` ("an object", "a list", ...) was expected.
[[nodiscard]] ChatError wrongType(std::string_view what, const core::Json& value,
                                  const char* wanted);

// Writers: a value or JSON null.
[[nodiscard]] core::Json integerOrNull(const std::optional<qint64>& value);
[[nodiscard]] core::Json textOrNull(const std::optional<QString>& value);
[[nodiscard]] core::Json dateTimeOrNull(const std::optional<QDateTime>& value);

}  // namespace kestro::support_chat::detail
