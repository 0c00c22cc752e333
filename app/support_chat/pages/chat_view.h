#pragma once

#include "app/support_chat/chat_setup.h"

#include <QWidget>

namespace kestro::support_chat {

// The chat page's body. For now it holds the set-up and shows the chat's background; the
// message list, header and composer grow here.
class ChatView : public QWidget {
    Q_OBJECT
public:
    explicit ChatView(ChatSetup setup, QWidget* parent = nullptr);

    [[nodiscard]] const ChatSetup& setup() const { return setup_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChatSetup setup_;
};

}  // namespace kestro::support_chat
