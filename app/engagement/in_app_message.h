#pragma once

#include "app/core/base/json.h"
#include "app/core/base/result.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestro::engagement {

// The items of an in-app message answer's data: "in_app_messages" ([] when missing); an
// error when it is no list or holds an entry that is no object.
[[nodiscard]] core::Result<core::Json> inAppMessageItems(const core::Json& data);
// The record kept in the account state ({"id", "title", "message", "date", "route"}); none
// when the item's "message" is no object. "date" is local time text, absent when the
// item's "created_at" is missing or does not read.
[[nodiscard]] std::optional<core::Json> inAppMessageFromItem(const core::Json& item);
// The records of every item that makes one, in the order received.
[[nodiscard]] core::Json inAppMessagesFromItems(const core::Json& items);

// The "id" of a record as the read map keys it.
[[nodiscard]] QString inAppMessageId(const core::Json& message);
// The record's "date"; none without one.
[[nodiscard]] std::optional<QDateTime> inAppMessageDate(const core::Json& message);
// "yyyy-MM-dd" of the date, the account's start when the message is older; "" without one.
[[nodiscard]] QString inAppMessageDateText(const core::Json& message,
                                           const std::optional<QDateTime>& accountStart);

}  // namespace kestro::engagement
