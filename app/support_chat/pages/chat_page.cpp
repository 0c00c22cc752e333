/*
 * Wraps the chat view in an app page with a translated title. The view is built first, from a
 * configuration for the given user and a theme, and is then handed to the page.
 */
#include "app/support_chat/pages/chat_page.h"

#include "app/core/config/translator.h"
#include "app/support_chat/pages/chat_view.h"

namespace kestro::support_chat {

namespace {

const QString kChatPageTitleKey = QStringLiteral("online_support");

ChatView* makeChatView(const account::UserModel* user) {
    const auto& translator = core::Translator::instance();
    return new ChatView(ChatSetup{buildChatConfig(user, translator), buildChatTheme()});
}

ui_kit::AppPageOptions chatPageOptions() {
    ui_kit::AppPageOptions options;
    options.titleText = core::Translator::instance().translate(kChatPageTitleKey);
    return options;
}

}  // namespace

// Delegation lets one pointer reach both the AppPage base, which needs the view as its content,
// and view_, which is set only after the base.
ChatPage::ChatPage(const account::UserModel* user, QWidget* parent)
    : ChatPage(makeChatView(user), parent) {}

ChatPage::ChatPage(ChatView* view, QWidget* parent)
    : AppPage(view, chatPageOptions(), parent), view_(view) {
    setObjectName(QStringLiteral("chatPage"));
}

}  // namespace kestro::support_chat
