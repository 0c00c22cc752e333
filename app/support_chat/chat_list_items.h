#pragma once

#include "app/support_chat/chat_strings.h"
#include "app/support_chat/message_view.h"
#include "app/support_chat/session_gap.h"
#include "app/support_chat/session_marker.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>

namespace kestro::support_chat {

class ChatController;

// The list's button that loads the session before the oldest one shown.
struct LoadEarlierItem {
    friend bool operator==(const LoadEarlierItem&, const LoadEarlierItem&) = default;
};
struct DaySeparatorItem {
    QString label;
    friend bool operator==(const DaySeparatorItem&, const DaySeparatorItem&) = default;
};
struct AgentJoinedItem {
    QString noticeText;
    friend bool operator==(const AgentJoinedItem&, const AgentJoinedItem&) = default;
};
struct SessionEndItem {
    SessionMarker marker;
    bool showNewSession = false;
    std::optional<QString> dayLabel;
    friend bool operator==(const SessionEndItem&, const SessionEndItem&) = default;
};
// The typing dots while the customer's last message waits for an answer.
struct WaitingItem {
    friend bool operator==(const WaitingItem&, const WaitingItem&) = default;
};

using ChatListItem = std::variant<LoadEarlierItem, DaySeparatorItem, AgentJoinedItem,
                                  SessionEndItem, SessionGap, MessageView, WaitingItem>;

// What the message list is made from.
struct ChatListInputs {
    QList<MessageView> views;
    bool sessionEnded = false;
    QMap<qint64, SessionGap> sessionGaps;
    QList<SessionMarker> markers;
    bool hasEarlierMessages = false;
};

// The waiting item shows while the customer's last message is younger than this.
inline constexpr qint64 kChatWaitingSeconds = 30;

// The list items top to bottom; `now` dates the day labels and the waiting item.
[[nodiscard]] QList<ChatListItem> buildMessageItems(const ChatListInputs& inputs,
                                                    const ChatStrings& strings,
                                                    const QDateTime& now);
// The items of the controller as the list shows them now.
[[nodiscard]] QList<ChatListItem> currentListItems(const ChatController& controller,
                                                   const ChatStrings& strings);

// "parlo_today", "parlo_yesterday" or the date.
[[nodiscard]] QString chatDayLabel(const QDateTime& time, const ChatStrings& strings,
                                   const QDateTime& now);
// "parlo_date_short" with the short month name in the current year, else "parlo_date".
[[nodiscard]] QString formatChatDate(const QDateTime& time, const ChatStrings& strings,
                                     const QDateTime& now);

}  // namespace kestro::support_chat
