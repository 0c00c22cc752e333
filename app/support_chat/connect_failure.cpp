/*
 * Sorts a chat error into a retry tier and a text key by testing, in this order, the kind of
 * error, the error code it carries and last the HTTP status.
 */
#include "app/support_chat/connect_failure.h"

namespace kestro::support_chat {

namespace {

constexpr int kChatServerFaultStatus = 500;

ConnectFailure chatRetryable() {
    return {ConnectFailureTier::Retryable, QStringLiteral("parlo_unreachable")};
}

ConnectFailure chatUnexpected() {
    return {ConnectFailureTier::Unknown, QStringLiteral("parlo_unexpected_error")};
}

}  // namespace

ConnectFailure classifyChatError(const ChatError& error) {
    if (error.kind == ChatErrorKind::Network) return chatRetryable();
    if (error.kind != ChatErrorKind::Http) return chatUnexpected();
    // A missing code becomes an empty string, which matches none of the names below, so the status
    // decides.
    const QString code = error.code.value_or(QString());
    if (code == QLatin1String("INTERNAL_ERROR")) return chatRetryable();
    if (code == QLatin1String("CHAT_BLOCKED")) {
        return {ConnectFailureTier::Permanent, QStringLiteral("parlo_error_blocked_msg")};
    }
    if (code == QLatin1String("UNAUTHORIZED") || code == QLatin1String("CUSTOMER_INACTIVE")) {
        return {ConnectFailureTier::Permanent, QStringLiteral("parlo_error_inactive_msg")};
    }
    // Reached only by codes not named above: status 404 is unexpected, 503 can be retried.
    if (error.status < kChatServerFaultStatus) return chatUnexpected();
    return chatRetryable();
}

}  // namespace kestro::support_chat
