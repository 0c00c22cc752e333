#pragma once

#include "app/support_chat/chat_enums.h"
#include "app/support_chat/pending_attachment.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace kestro::support_chat {

// How the chat controller reaches the composer for attachment picking: its pending list, the
// attachment menu and the snack bars. The chat view keeps one as a child, so it goes with the
// view; the controller holds it weakly across every wait.
class ChatComposerHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the composer is still on screen.
    [[nodiscard]] virtual bool composerShown() const = 0;
    [[nodiscard]] virtual int pendingAttachmentCount() const = 0;
    // The bottom sheet; the picked file with its type, or none when it closed without one.
    virtual QCoro::Task<std::optional<PendingAttachment>> openAttachmentMenu() = 0;
    virtual void addPendingAttachment(PickedFile file, AttachmentType type) = 0;
    virtual void showChatSnackBar(QString text, std::chrono::milliseconds duration) = 0;
};

}  // namespace kestro::support_chat
