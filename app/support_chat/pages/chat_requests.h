#pragma once

#include <QPoint>
#include <QString>

#include <functional>

class QWidget;

namespace kestro::support_chat {

// A row's ask for the message menu, made for one pointer-down.
struct MessageMenuRequest {
    quint64 eventStamp = 0;  // the pointer-down's timestamp
    QPoint position;         // global, where the menu opens
    std::function<void()> copyAll;
    std::function<void()> reply;
};

// What catches a row's menu requests: the selectable area around the list.
class MessageMenuRequestCatcher {
public:
    virtual ~MessageMenuRequestCatcher() = default;
    virtual void catchMenuRequest(MessageMenuRequest request) = 0;
};

// What catches notices sent up from the views below: the chat screen.
class ChatNoticeCatcher {
public:
    virtual ~ChatNoticeCatcher() = default;
    virtual void catchChatNotice(const QString& text, bool isError) = 0;
};

// Hands the request to the nearest catcher above `from`; false when there is none.
bool dispatchMessageMenuRequest(QWidget* from, MessageMenuRequest request);
// Hands the notice (the chat screen's "ChatNoticeRequest") to the nearest catcher above `from`.
bool dispatchChatNoticeRequest(QWidget* from, const QString& text, bool isError);

}  // namespace kestro::support_chat
