#pragma once

#include "app/ui_kit/app_page.h"

namespace kestro::account {
class UserModel;
}

namespace kestro::support_chat {

class ChatView;

// The screen of the route "liveChatInApp": the app bar titled "online_support" over the chat
// view, given the configuration and colours built when the page is made.
class ChatPage : public ui_kit::AppPage {
    Q_OBJECT
public:
    explicit ChatPage(const account::UserModel* user, QWidget* parent = nullptr);

    [[nodiscard]] ChatView* chatView() const { return view_; }

private:
    ChatPage(ChatView* view, QWidget* parent);

    ChatView* view_;
};

}  // namespace kestro::support_chat
