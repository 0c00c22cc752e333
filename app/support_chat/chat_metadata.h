#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>

namespace kestro::support_chat {

// The diagnostic map the connect request carries: the app, device and channel, the public
// IP with its ISP (the last cached ones while it is unknown) and the detected country, in a
// fixed order. Empty when it cannot be built.
[[nodiscard]] core::Json chatMetadata();
QCoro::Task<core::Json> buildChatMetadata();

}  // namespace kestro::support_chat
