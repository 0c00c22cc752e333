/*
 * Carries menu requests and notices from a widget up its parent chain to the first ancestor that
 * implements the matching catcher interface, so a sender needs no pointer to its receiver.
 */
#include "app/support_chat/pages/chat_requests.h"

#include <QWidget>

namespace kestro::support_chat {

bool dispatchMessageMenuRequest(QWidget* from, MessageMenuRequest request) {
    for (QWidget* at = from ? from->parentWidget() : nullptr; at; at = at->parentWidget()) {
        // The catchers are plain interfaces, not QObjects, hence dynamic_cast.
        if (auto* catcher = dynamic_cast<MessageMenuRequestCatcher*>(at)) {
            catcher->catchMenuRequest(std::move(request));
            return true;
        }
    }
    return false;
}

bool dispatchChatNoticeRequest(QWidget* from, const QString& text, bool isError) {
    for (QWidget* at = from ? from->parentWidget() : nullptr; at; at = at->parentWidget()) {
        if (auto* catcher = dynamic_cast<ChatNoticeCatcher*>(at)) {
            catcher->catchChatNotice(text, isError);
            return true;
        }
    }
    return false;
}

}  // namespace kestro::support_chat
