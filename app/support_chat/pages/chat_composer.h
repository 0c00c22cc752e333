#pragma once

#include "app/support_chat/pending_attachment.h"
#include "app/support_chat/quote_view.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kestro::support_chat {

// The extensions the document picker offers, in its order.
[[nodiscard]] const QStringList& documentExtensions();

// The files picked for the next message, each with its remove control.
class PendingAttachmentsRow : public QWidget {
    Q_OBJECT
public:
    // `thumbnail` fills an image tile with its picture when the picture is ready.
    using Thumbnail = std::function<void(const QString& path, QLabel* tile)>;
    PendingAttachmentsRow(const QList<PendingAttachment>& pending,
                          std::function<void(int)> onRemove, QWidget* parent,
                          Thumbnail thumbnail = {});
};

// A picked picture cropped to fill a square of `side` pixels; null when it cannot be read.
[[nodiscard]] QImage pendingThumbnail(const QString& path, int side);

// The composer's bar: the reply preview, the pending files, the input, attach and send.
class ChatComposer : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onSend;
        std::function<void()> onAttach;  // none: no attach button
        std::function<void(int)> onRemove;
        std::function<void()> onCancelReply;
    };

    explicit ChatComposer(QWidget* parent);

    [[nodiscard]] QLineEdit* input() const { return input_; }
    [[nodiscard]] QPushButton* sendButton() const { return send_; }
    [[nodiscard]] QToolButton* attachButton() const { return attach_; }
    // Shows the state the chat view keeps.
    void update(bool canSend, const QList<PendingAttachment>& pending,
                const std::optional<QuoteView>& replyingTo, Actions actions);

protected:
    void paintEvent(QPaintEvent* event) override;

    // The picked pictures' tiles decoded so far (each once, off the UI thread).
    [[nodiscard]] int thumbnailsDecoded() const { return int(thumbnails_.size()); }

private:
    void submit();
    void showThumbnail(const QString& path, QLabel* tile);
    QCoro::Task<> decodeThumbnail(QString path);

    Actions actions_;
    bool canSend_ = false;
    // What the reply preview and the pending row on screen show.
    std::optional<QList<PendingAttachment>> shownPending_;
    std::optional<QuoteView> shownReply_;
    QHash<QString, QImage> thumbnails_;
    QSet<QString> decoding_;
    QVBoxLayout* column_;
    QWidget* top_ = nullptr;
    QLineEdit* input_;
    QPushButton* send_;
    QToolButton* attach_;
};

// The bottom sheet of the attach button: gallery, video, document.
class AttachmentMenu : public QWidget {
    Q_OBJECT
public:
    // Called with the document's path after the sheet has closed.
    using DocumentPicked = std::function<void(PickedFile)>;

    AttachmentMenu(QWidget* over, DocumentPicked onDocument);

    // Shows the sheet until it closes; the picked file with its type, or none.
    QCoro::Task<std::optional<PendingAttachment>> choose();
    void pickGalleryImage();
    void pickGalleryVideo();
    void pickDocument();
    void closeWith(std::optional<PendingAttachment> result);

signals:
    void closed();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QWidget* sheet_;
    DocumentPicked onDocument_;
    std::optional<PendingAttachment> result_;
    bool open_ = true;
};

// A picked path with the name the file system gives it.
[[nodiscard]] PickedFile pickedFileAt(const QString& path);

}  // namespace kestro::support_chat
