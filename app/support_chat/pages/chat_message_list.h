#pragma once

#include "app/support_chat/chat_list_items.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <memory>

namespace kestro::support_chat {

class ChatListLayout;
class MessageRow;

// One message row's handle: set while the row exists in the list.
struct MessageRowHandle {
    QPointer<MessageRow> row;
};

// What the list needs of the screen besides its items.
struct ChatListActions {
    std::optional<qint64> loadingSessionId;
    std::function<void(const SessionGap&)> onGap;
    bool loadingEarlier = false;
    std::function<void()> onLoadEarlier;
    bool sessionEnded = false;
    std::optional<QString> lastSupportAuthorType;
    std::function<void(const QString&)> onRetry;
    std::function<void(const MessageView&)> onReply;
    std::function<void(const QuoteView&)> onQuoteTap;
    std::optional<QString> highlightedId;
    std::function<std::shared_ptr<MessageRowHandle>(const QString&)> keyFor;
};

// The scrolling message list, oldest at the top.
class ChatMessageList : public QScrollArea {
    Q_OBJECT
public:
    explicit ChatMessageList(QWidget* parent);

    // Shows the items: an item whose widget shows the same as before keeps it; new and changed
    // ones get new widgets, gone ones lose theirs. The scroll position stays.
    void showItems(const QList<ChatListItem>& items, const ChatListActions& actions);
    [[nodiscard]] int maxScrollExtent() const;
    [[nodiscard]] int scrollOffset() const;
    void jumpTo(int offset);
    [[nodiscard]] QWidget* content() const { return content_; }
    // Whether the row is laid out: built and within a viewport's height of what is shown.
    [[nodiscard]] bool isLaidOut(const MessageRow* row) const;
    [[nodiscard]] int itemCount() const { return itemCount_; }

private:
    struct ListEntry {
        QString key;
        ChatListItem item;
        QString state;
        QPointer<QWidget> widget;

        // Whether the widget still shows the item in that state.
        [[nodiscard]] bool shows(const ChatListItem& other, const QString& otherState) const;
    };

    QWidget* buildItem(const ChatListItem& item, const ChatListActions& actions);
    // The item's key, numbered when the same item came before (two day labels alike).
    QString entryKey(const ChatListItem& item);
    // Adds the items from `from` on after the ones shown; true when there were any.
    bool appendItems(const QList<ChatListItem>& items, qsizetype from,
                     const ChatListActions& actions);
    // Matches the items to the shown ones by key: kept, made or dropped. True.
    bool replaceItems(const QList<ChatListItem>& items, const ChatListActions& actions);

    QWidget* content_;
    ChatListLayout* layout_;
    int itemCount_ = 0;
    QList<ListEntry> entries_;
    QHash<QString, int> repeats_;  // how often each key's base came among the entries
};

}  // namespace kestro::support_chat
