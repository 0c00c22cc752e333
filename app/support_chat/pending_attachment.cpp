/*
 * Sorts picked files into video, image or plain file by extension, and turns a waiting attachment
 * into the form a send uses. The extension lists hold lower-case entries without a dot, which is
 * the form attachmentExtension() returns.
 */
#include "app/support_chat/pending_attachment.h"

#include <QFileInfo>
#include <QStringList>

namespace kestro::support_chat {

namespace {

const QStringList kChatVideoExtensions = {"mp4", "mov", "avi", "mkv", "webm"};
const QStringList kChatImageExtensions = {"jpg", "jpeg", "png", "gif", "webp"};

}  // namespace

QString attachmentTypeName(AttachmentType type) {
    switch (type) {
        case AttachmentType::Video:
            return QStringLiteral("video");
        case AttachmentType::Image:
            return QStringLiteral("image");
        case AttachmentType::File:
            return QStringLiteral("file");
    }
    return QStringLiteral("file");
}

OutgoingAttachment outgoingAttachmentOf(const PendingAttachment& pending) {
    return {pending.file.name, pending.file.path, attachmentTypeName(pending.type)};
}

QString attachmentExtension(const QString& path) {
    // "clip.final.MP4" gives "mp4"; a path ending in a dot gives an empty text, which is then
    // typed as File.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return {};
    return path.mid(dot + 1).toLower();
}

AttachmentType attachmentTypeForExtension(const QString& extension) {
    if (kChatVideoExtensions.contains(extension)) return AttachmentType::Video;
    if (kChatImageExtensions.contains(extension)) return AttachmentType::Image;
    return AttachmentType::File;
}

std::optional<qint64> attachmentFileSizeNow(const QString& path) {
    // A local stat: quick enough for the UI thread.
    const QFileInfo info(path);
    // A folder exists too but is no attachment, so it gets no size, while an empty file gets 0.
    if (!info.exists() || !info.isFile()) return std::nullopt;
    return info.size();
}

QCoro::Task<std::optional<qint64>> attachmentFileSize(QString path) {
    co_return attachmentFileSizeNow(path);
}

}  // namespace kestro::support_chat
