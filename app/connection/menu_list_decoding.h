#pragma once

#include "app/core/base/json.h"
#include "app/core/base/result.h"

#include <QString>

#include <optional>
#include <vector>

namespace kestro::connection {

// The readers of the server's menu lists: the shape of a remote value and the numbers of
// one entry. They know nothing of routes or audiences.

// A whole number written as text: decimal, or hexadecimal after "0x"; none when it is not
// one or does not fit 32 bits unsigned (colours are 0xAARRGGBB).
[[nodiscard]] std::optional<uint> readMenuNumber(const QString& text);
// The text form of `value` read as a number the same way.
[[nodiscard]] std::optional<uint> readMenuNumber(const core::Json& value);
// The text form of `value` read as a decimal number (a label size).
[[nodiscard]] std::optional<double> readMenuFontSize(const core::Json& value);

// A grouped list: a JSON list of groups, each a list of entry objects. A non-empty list
// whose first element is not a list is one group; a group that is not a list is empty.
// Text that is not JSON, not a list, or an entry that is not an object is an error.
[[nodiscard]] core::Result<std::vector<core::Json>> decodeMenuGroups(const QString& text);
// A flat list: a JSON list of entry objects; anything else is an error.
[[nodiscard]] core::Result<core::Json> decodeMenuList(const QString& text);

}  // namespace kestro::connection
