#pragma once

#include <QString>

#include <optional>

namespace kestro::support_chat {

// Who is chatting, as the chat service knows it.
enum class ParloLoginState { LoggedOut, Guest, LoggedIn };
// State of a message sent from this device.
enum class MessageStatus { Sending, Sent, Failed };
// Kind of failure the chat screen shows.
enum class ConnectFailureTier { Retryable, Permanent, Unknown };
// Result of jumping to a quoted message.
enum class QuoteJump { Reached, Busy, Unreachable };
// Kind of an outgoing attachment.
enum class AttachmentType { Video, Image, File };

// "logged_out", "guest" or "logged_in": what the chat service reads as "login_state".
[[nodiscard]] QString loginStateWireValue(ParloLoginState state);
[[nodiscard]] std::optional<ParloLoginState> loginStateFromWireValue(const QString& value);

// The enumeration's name, a full stop and the member's: "ParloLoginState.loggedIn".
[[nodiscard]] QString enumText(ParloLoginState value);
[[nodiscard]] QString enumText(MessageStatus value);
[[nodiscard]] QString enumText(ConnectFailureTier value);
[[nodiscard]] QString enumText(QuoteJump value);
[[nodiscard]] QString enumText(AttachmentType value);

// The largest file of that type a message may carry: video 50 MiB, image 10 MiB, file 25 MiB.
[[nodiscard]] qint64 attachmentSizeLimit(AttachmentType type);
// The same limit in whole MiB (50, 10, 25).
[[nodiscard]] int attachmentSizeLimitMiB(AttachmentType type);

}  // namespace kestro::support_chat
