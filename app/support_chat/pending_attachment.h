#pragma once

#include "app/support_chat/chat_enums.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kestro::support_chat {

// A file the user picked, as the file system names it.
struct PickedFile {
    QString path;
    QString name;

    friend bool operator==(const PickedFile&, const PickedFile&) = default;
};

// A picked file waiting in the composer for the next send.
struct PendingAttachment {
    PickedFile file;
    AttachmentType type = AttachmentType::File;

    friend bool operator==(const PendingAttachment&, const PendingAttachment&) = default;
};

// One attachment of a send.
struct OutgoingAttachment {
    QString name;
    QString path;
    QString type;  // "image", "video" or "file"

    friend bool operator==(const OutgoingAttachment&, const OutgoingAttachment&) = default;
};

// "image", "video" or "file".
[[nodiscard]] QString attachmentTypeName(AttachmentType type);
[[nodiscard]] OutgoingAttachment outgoingAttachmentOf(const PendingAttachment& pending);

// The text after the path's last "." in lower case; empty when the path holds none. The whole
// path counts, so a "." in a folder name does too.
[[nodiscard]] QString attachmentExtension(const QString& path);
[[nodiscard]] AttachmentType attachmentTypeForExtension(const QString& extension);
// The file's length in bytes; none when it cannot be read.
// The same length, read at once.
[[nodiscard]] std::optional<qint64> attachmentFileSizeNow(const QString& path);
QCoro::Task<std::optional<qint64>> attachmentFileSize(QString path);

}  // namespace kestro::support_chat
