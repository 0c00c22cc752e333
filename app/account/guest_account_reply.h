#pragma once

#include "app/account/user_account.h"
#include "app/core/base/json.h"

#include <QString>

#include <initializer_list>
#include <optional>
#include <string_view>

namespace kestro::account {

// A new account filled from the guest reply's data map: token, app, uid, oid, type, end
// time, traffic, creation time and roles under "guest". A missing traffic value means
// none left (not unlimited); a missing type "free". Never throws.
[[nodiscard]] UserAccount guestAccountFromReply(const core::Json& data);

// The value at the end of `path` inside `data`; null when a step is missing or no map.
[[nodiscard]] const core::Json* guestValueAt(const core::Json& data,
                                             std::initializer_list<std::string_view> path);
// The same value as its text; none when it is missing.
[[nodiscard]] std::optional<QString> guestTextAt(const core::Json& data,
                                                 std::initializer_list<std::string_view> path);

}  // namespace kestro::account
