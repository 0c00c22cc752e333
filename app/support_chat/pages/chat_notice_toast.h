#pragma once

#include <QString>
#include <QWidget>

namespace kestro::support_chat {

// One notice of the chat screen; each shown notice is a new value.
struct ChatNotice {
    bool isError = false;
    QString noticeText;
};

// The notice line's box: an icon (red for an error) and the text, announced as an alert.
class ChatNoticeToast : public QWidget {
    Q_OBJECT
public:
    ChatNoticeToast(ChatNotice notice, QWidget* parent);

    [[nodiscard]] const ChatNotice& notice() const { return notice_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    ChatNotice notice_;
};

}  // namespace kestro::support_chat
