/*
 * Gives the chat enumerations their text forms and attachments their size limits. The login state
 * has two spellings: a wire value, which can be read back, and the enumeration-and-member text
 * that the other enumerations have too. The switches have no default branch, so a compiler can
 * warn when a new member lacks a case. The limits sit in one table in MiB, from which the byte
 * limit is calculated.
 */
#include "app/support_chat/chat_enums.h"

#include <array>

namespace kestro::support_chat {

namespace {

constexpr qint64 kChatBytesPerMiB = 1024 * 1024;
// By the member's position: video, image, file.
constexpr std::array<int, 3> kChatAttachmentLimitsMiB = {50, 10, 25};

// Both parts are handed in as literals, so renaming a member in the enumeration leaves its text
// unchanged.
QString chatEnumText(const char* enumeration, const char* member) {
    return QLatin1String(enumeration) + QLatin1Char('.') + QLatin1String(member);
}

}  // namespace

QString loginStateWireValue(ParloLoginState state) {
    switch (state) {
        case ParloLoginState::LoggedOut:
            return QStringLiteral("logged_out");
        case ParloLoginState::Guest:
            return QStringLiteral("guest");
        case ParloLoginState::LoggedIn:
            return QStringLiteral("logged_in");
    }
    // Reached only by a value outside the enumeration, which then counts as logged out.
    return QStringLiteral("logged_out");
}

// Searches by comparing with what loginStateWireValue writes, so the spellings are kept in one
// place. The match is exact: "guest" is found on the second try, while "Guest" gives none. A new
// state must also join the list in this loop, or its text is never recognised.
std::optional<ParloLoginState> loginStateFromWireValue(const QString& value) {
    for (const auto state :
         {ParloLoginState::LoggedOut, ParloLoginState::Guest, ParloLoginState::LoggedIn}) {
        if (loginStateWireValue(state) == value) return state;
    }
    return std::nullopt;
}

QString enumText(ParloLoginState value) {
    switch (value) {
        case ParloLoginState::LoggedOut:
            return chatEnumText("ParloLoginState", "loggedOut");
        case ParloLoginState::Guest:
            return chatEnumText("ParloLoginState", "guest");
        case ParloLoginState::LoggedIn:
            return chatEnumText("ParloLoginState", "loggedIn");
    }
    return {};
}

QString enumText(MessageStatus value) {
    switch (value) {
        case MessageStatus::Sending:
            return chatEnumText("MessageStatus", "sending");
        case MessageStatus::Sent:
            return chatEnumText("MessageStatus", "sent");
        case MessageStatus::Failed:
            return chatEnumText("MessageStatus", "failed");
    }
    return {};
}

QString enumText(ConnectFailureTier value) {
    switch (value) {
        case ConnectFailureTier::Retryable:
            return chatEnumText("ConnectFailureTier", "retryable");
        case ConnectFailureTier::Permanent:
            return chatEnumText("ConnectFailureTier", "permanent");
        case ConnectFailureTier::Unknown:
            return chatEnumText("ConnectFailureTier", "unknown");
    }
    return {};
}

QString enumText(QuoteJump value) {
    switch (value) {
        case QuoteJump::Reached:
            return chatEnumText("QuoteJump", "reached");
        case QuoteJump::Busy:
            return chatEnumText("QuoteJump", "busy");
        case QuoteJump::Unreachable:
            return chatEnumText("QuoteJump", "unreachable");
    }
    return {};
}

QString enumText(AttachmentType value) {
    switch (value) {
        case AttachmentType::Video:
            return chatEnumText("AttachmentType", "video");
        case AttachmentType::Image:
            return chatEnumText("AttachmentType", "image");
        case AttachmentType::File:
            return chatEnumText("AttachmentType", "file");
    }
    return {};
}

// The enumerator's value is the table index, and the access has no range check. Reordering or
// adding members of AttachmentType therefore requires the same change in the table.
int attachmentSizeLimitMiB(AttachmentType type) {
    return kChatAttachmentLimitsMiB[static_cast<std::size_t>(type)];
}

// The factor is a qint64, so the product is calculated in 64 bits: an image's 10 MiB gives
// 10485760 bytes.
qint64 attachmentSizeLimit(AttachmentType type) {
    return attachmentSizeLimitMiB(type) * kChatBytesPerMiB;
}

}  // namespace kestro::support_chat
