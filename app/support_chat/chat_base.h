#pragma once

#include <QString>

namespace kestro::support_chat {

// The deployment profile's "chat_base" and "chat_test_base", without a trailing "/".
[[nodiscard]] QString productionChatBase();
[[nodiscard]] QString testChatBase();

// Where the chat service is reached, without a trailing "/": with "parlo_via_proxy" on, the
// API host's proxy path (an https chosen host, else the fastest http host, else a tcp chosen
// host); otherwise, or with no such host, the production base while the chosen host is
// listed and the test base while it is not.
[[nodiscard]] QString chatBaseUrl();
// Whether chatBaseUrl, asked again, is an own-transport address.
[[nodiscard]] bool chatBaseUsesTcp();

}  // namespace kestro::support_chat
