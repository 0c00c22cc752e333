#pragma once

#include "app/core/base/json.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace kestro::membership::detail {

// Thrown inside a record parser only: a value of the wrong kind ends that guarded block.
struct WrongKind : std::runtime_error {
    WrongKind() : std::runtime_error("wrong kind") {}
};

// The member under `key`; null when `object` is no map or lacks it.
[[nodiscard]] const core::Json* memberOf(const core::Json& object, std::string_view key);
// The member's text form; none when it is missing or null.
[[nodiscard]] std::optional<QString> textOf(const core::Json& object, std::string_view key);
// The member's text form read as a real number, truncated; 0 when it does not read as one or
// lies beyond the integer range.
[[nodiscard]] qint64 truncatedOf(const core::Json& object, std::string_view key);
// The member's text form read as a finite real number; none when it does not read as one.
[[nodiscard]] std::optional<double> realOf(const core::Json& object, std::string_view key);
// The JSON text under `key` ("{}" when missing) decoded to a map; anything else throws
// WrongKind.
[[nodiscard]] core::Json mapFromJsonText(const core::Json& object, std::string_view key);

}  // namespace kestro::membership::detail
