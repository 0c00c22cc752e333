#pragma once

#include <QString>

#include <chrono>

namespace kestro::support_chat {

// What the chat library calls itself in "X-Parlo-SDK-Version"; the token request and every
// chat API request send the same value.
inline const QString kChatSdkVersion = QStringLiteral("kestro_chat/1.0.0");
inline const QString kChatPlatform = QStringLiteral("macos");

// Paths below a chat base address.
inline const QString kChatTokenPath = QStringLiteral("/api/v1/client/customers/token");
inline const QString kChatApiPath = QStringLiteral("/api/v1/users");
// Below the API host: its road to the chat service.
inline const QString kChatProxyPath = QStringLiteral("/proxy/parlo");

inline constexpr std::chrono::milliseconds kChatRequestTimeout = std::chrono::seconds(35);
inline constexpr std::chrono::milliseconds kChatPollInterval = std::chrono::seconds(5);
// The chat HTTP client's own limit, for requests that name none.
inline constexpr std::chrono::milliseconds kChatHttpClientLimit = std::chrono::seconds(30);

}  // namespace kestro::support_chat
