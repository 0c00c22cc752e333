/*
 * Builds the message menu's buttons from whichever callbacks are set, in a fixed order, wrapping
 * each action so that the menu closes before the action runs.
 */
#include "app/support_chat/message_menu_items.h"

namespace kestro::support_chat {

QList<MessageMenuItem> messageMenuItems(const ChatStrings& strings, const QString& selectedText,
                                        std::function<void(QString)> copySelection,
                                        std::function<void()> copyAll, std::function<void()> reply,
                                        std::function<void()> close) {
    QList<MessageMenuItem> items;
    const auto closingFirst = [close](std::function<void()> action) {
        // Both callbacks are held by value because the buttons outlive this call.
        return [close, action = std::move(action)] {
            if (close) close();
            action();
        };
    };
    // An entry whose callback is empty is left out, since calling an empty std::function throws.
    if (!selectedText.isEmpty() && copySelection) {
        items.append(
            {chatText(strings, QStringLiteral("parlo_copy_selection_btn")),
             closingFirst([copySelection, selectedText] { copySelection(selectedText); })});
    }
    if (copyAll)
        items.append(
            {chatText(strings, QStringLiteral("parlo_copy_all_btn")), closingFirst(copyAll)});
    if (reply)
        items.append({chatText(strings, QStringLiteral("parlo_reply_btn")), closingFirst(reply)});
    return items;
}

}  // namespace kestro::support_chat
