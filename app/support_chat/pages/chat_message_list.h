#pragma once

#include "app/support_chat/chat_list_items.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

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
    // A long list shown first gets widgets for its newest items at once and for the older
    // ones above them a few at a time, one batch per turn of the event loop while the list is
    // on screen, or as soon as the reader scrolls up to the first ones made, each keeping in
    // place what the reader sees. Items that arrive meanwhile go where they belong: older ones
    // among those still to make, newer ones at once.
    void showItems(const QList<ChatListItem>& items, const ChatListActions& actions);
    // How many of the items still wait for their widgets.
    [[nodiscard]] int waitingCount() const { return waiting_; }
    // Whether the list is moving its position to keep what the reader sees in place.
    [[nodiscard]] bool keepingPlace() const { return keepingPlace_; }
    [[nodiscard]] int maxScrollExtent() const;
    [[nodiscard]] int scrollOffset() const;
    void jumpTo(int offset);
    [[nodiscard]] QWidget* content() const { return content_; }
    // Whether the row is laid out: built and within a viewport's height of what is shown.
    [[nodiscard]] bool isLaidOut(const MessageRow* row) const;
    // The items that have their widgets.
    [[nodiscard]] int itemCount() const { return itemCount_; }

signals:
    // Widgets were put above the ones shown, and the position moved down by `by` with them.
    void grewAbove(int by);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct ListEntry {
        QString key;
        ChatListItem item;
        QString state;
        QPointer<QWidget> widget;
        bool waiting = false;  // its widget is still to make, by a later batch

        // Whether the widget still shows the item in that state; a waiting item is made
        // in the state of its time.
        [[nodiscard]] bool shows(const ChatListItem& other, const QString& otherState) const;
    };

    QWidget* buildItem(const ChatListItem& item, const ChatListActions& actions);
    // The item's key, numbered when the same item came before (two day labels alike).
    QString entryKey(const ChatListItem& item);
    // Adds the items from `from` on after the ones shown; true when there were any. Into an
    // empty list, only the newest get their widgets now.
    bool appendItems(const QList<ChatListItem>& items, qsizetype from,
                     const ChatListActions& actions);
    // Matches the items to the shown ones by key: kept, made or dropped. True.
    bool replaceItems(const QList<ChatListItem>& items, const ChatListActions& actions);
    // Gives the entry its widget, registered with the screen.
    void makeWidget(ListEntry& entry, const ChatListActions& actions);
    // Makes the widgets of the waiting items nearest to the shown ones, for a short while.
    void makeWaitingWidgets();
    // Puts the widgets in the layout in the entries' order, shows them and lays them out now.
    void placeWidgets();

    QWidget* content_;
    ChatListLayout* layout_;
    int itemCount_ = 0;
    int waiting_ = 0;  // the first entries, that wait for their widgets
    bool keepingPlace_ = false;
    ChatListActions actions_;  // the latest, for the waiting items
    QTimer batchTimer_;        // the next batch of waiting items; goes with the list
    QList<ListEntry> entries_;
    QHash<QString, int> repeats_;  // how often each key's base came among the entries
};

}  // namespace kestro::support_chat
