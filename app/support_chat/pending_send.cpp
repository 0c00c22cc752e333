/*
 * Copies a pending message, changing its creation time only when one is given and clearing its
 * reply-to id on request.
 */
#include "app/support_chat/pending_send.h"

namespace kestro::support_chat {

PendingSend copyPendingSend(const PendingSend& pending, std::optional<QDateTime> createdAt,
                            bool dropReplyTo) {
    PendingSend copy = pending;
    if (createdAt) copy.createdAt = *createdAt;
    if (dropReplyTo) copy.replyToMessageId.reset();
    return copy;
}

}  // namespace kestro::support_chat
