#pragma once

#include "app/support_chat/chat_attachment.h"
#include "app/support_chat/chat_formatters.h"

#include <QCoroTask>
#include <QImage>
#include <QWidget>

class QLabel;

namespace kestro::support_chat {

// One attachment inside a message bubble: an image, a video or a file tile by its type. A
// local path is honoured only for the user's own unconfirmed messages (`localAllowed`).
class AttachmentView : public QWidget {
    Q_OBJECT
public:
    AttachmentView(ChatAttachment attachment, bool uploading, bool localAllowed, int width,
                   QWidget* parent);

    enum class Tile { Image, Video, File };
    [[nodiscard]] static Tile tileFor(const QString& fileType);
    [[nodiscard]] Tile tile() const { return tile_; }
    [[nodiscard]] bool tappable() const;
    // Image tiles: shown, still loading, or the broken-image box.
    [[nodiscard]] bool imageShown() const { return !image_.isNull(); }
    [[nodiscard]] bool imageFailed() const { return failed_; }

    // What a tap does (the tiles' taps call it).
    void activate();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void buildImageTile(int width);
    void buildVideoTile(int width);
    void buildFileTile();
    void showImage(const QImage& image);
    void showImageFailure();
    QCoro::Task<> loadNetworkImage(QString url);
    QCoro::Task<> loadLocalImage(QString path);

    ChatAttachment attachment_;
    bool uploading_;
    bool localAllowed_;
    Tile tile_;
    int width_ = 0;
    QImage image_;
    bool failed_ = false;
    QLabel* picture_ = nullptr;
};

// The icon font's code point for a file type's icon.
[[nodiscard]] uint chatFileIconCode(FileTypeIcon icon);
// Whether a viewer may open the address: http(s), or a local path when `localAllowed`.
[[nodiscard]] bool chatAttachmentAddressAllowed(const QString& url, bool localAllowed);
// Puts `page` over the chat as a full-screen page (the root navigator's, else its own window).
void openChatViewerPage(QWidget* from, QWidget* page);
// Takes a page that openChatViewerPage put up away again.
void closeChatViewerPage(QWidget* page);

}  // namespace kestro::support_chat
