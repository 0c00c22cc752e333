/*
 * Keeps the chat's message list and a hash from message id to list position in step, and announces
 * changes by signal. Incoming messages are upserted through the hash, while history pages are
 * appended, sorted by id and re-indexed. The connection and status emitters also store their
 * latest value for later reading. Every public operation that changes or emits first tests the
 * closed flag, so calls after closing have no effect.
 */
#include "app/support_chat/chat_event_hub.h"

#include <algorithm>

namespace kestro::support_chat {

ChatEventHub::ChatEventHub(QObject* parent) : QObject(parent) {}

void ChatEventHub::applyMessages(const QList<ChatMessage>& messages) {
    if (closed_ || messages.isEmpty()) return;
    for (const ChatMessage& message : messages) {
        const auto known = index_.constFind(message.id);
        if (known != index_.constEnd()) {
            messages_[*known] = message;
        } else {
            // The size before the append is the new message's position: with three held, it maps
            // to 3. Inserting first also lets a repeated id later in the same batch replace this
            // entry.
            index_.insert(message.id, messages_.size());
            messages_.append(message);
        }
    }
    emit messagesChanged(messages_);
}

void ChatEventHub::mergeHistoryPage(const QList<ChatMessage>& page) {
    if (closed_) return;
    QList<ChatMessage> unknown;
    for (const ChatMessage& message : page) {
        // A page may hold an id twice; the first copy counts.
        const bool seen = index_.contains(message.id) ||
                          std::any_of(unknown.cbegin(), unknown.cend(),
                                      [&](const ChatMessage& m) { return m.id == message.id; });
        // Unlike an upsert, a history row never overwrites the held copy.
        if (!seen) unknown.append(message);
    }
    if (unknown.isEmpty()) return;
    messages_.append(unknown);
    std::stable_sort(messages_.begin(), messages_.end(),
                     [](const ChatMessage& a, const ChatMessage& b) { return a.id < b.id; });
    // Sorting moves messages, so the stored positions are stale until this runs; it must precede
    // the signal, whose slots may call back in.
    rebuildIndex();
    emit messagesChanged(messages_);
}

void ChatEventHub::emitConnected(ChatConnectedEvent event) {
    if (closed_) return;
    lastConnected_ = event;
    // Stored before the signal, so a slot asking for the last event gets this one.
    emit connected(std::move(event));
}

void ChatEventHub::emitSessionStatus(ChatSessionStatus status) {
    if (closed_) return;
    lastSessionStatus_ = status;
    emit sessionStatusChanged(std::move(status));
}

void ChatEventHub::emitReconnecting(bool reconnecting) {
    if (closed_) return;
    emit reconnectingChanged(reconnecting);
}

void ChatEventHub::emitError(ChatError error) {
    if (closed_) return;
    emit errorRaised(std::move(error));
}

void ChatEventHub::closeHub() {
    if (closed_) return;
    closed_ = true;
    // Closing the streams: no listener hears from this hub again.
    disconnect(this, nullptr, nullptr, nullptr);
}

void ChatEventHub::rebuildIndex() {
    index_.clear();
    for (qsizetype at = 0; at < messages_.size(); ++at) index_.insert(messages_[at].id, at);
}

}  // namespace kestro::support_chat
