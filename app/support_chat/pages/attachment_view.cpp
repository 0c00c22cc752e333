#include "app/support_chat/pages/attachment_view.h"

#include "app/core/routing/app_router.h"
#include "app/engagement/link_opener.h"
#include "app/support_chat/chat_formatters.h"
#include "app/support_chat/pages/chat_scope.h"
#include "app/support_chat/pages/image_viewer.h"
#include "app/support_chat/pages/video_viewer.h"
#include "app/ui_kit/circular_spinner.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/network_image_cache.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace kestro::support_chat {

namespace {

constexpr int kAttachmentImageBox = 180;
constexpr int kAttachmentVideoBox = 160;

uint attachmentFileIcon(FileTypeIcon icon) {
    switch (icon) {
        case FileTypeIcon::Pdf:
            return 0xe4c0;
        case FileTypeIcon::Text:
            return 0xe1bf;
        case FileTypeIcon::Table:
            return 0xe63a;
        case FileTypeIcon::Slides:
            return 0xe5c0;
        case FileTypeIcon::Archive:
            return 0xf0509;
        case FileTypeIcon::Generic:
            break;
    }
    return 0xe342;
}

bool attachmentIsNetwork(const QString& url) { return url.startsWith(QLatin1String("http")); }

void attachmentFill(QWidget* widget, const QColor& colour) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}

}  // namespace

bool chatAttachmentAddressAllowed(const QString& url, bool localAllowed) {
    if (attachmentIsNetwork(url)) {
        const QUrl parsed(url);
        return parsed.isValid() && (parsed.scheme() == QLatin1String("http") ||
                                    parsed.scheme() == QLatin1String("https"));
    }
    return localAllowed && !url.isEmpty();
}

void openChatViewerPage(QWidget* from, QWidget* page) {
    if (auto* router = core::AppRouter::current()) {
        router->rootNavigator().push(page, core::Route::Kind::Page);
        return;
    }
    page->setParent(from ? from->window() : nullptr, Qt::Window);
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->showFullScreen();
}

void closeChatViewerPage(QWidget* page) {
    if (!page->isWindow()) {
        if (auto* router = core::AppRouter::current()) {
            router->rootNavigator().pop();
            return;
        }
    }
    page->close();
}

AttachmentView::Tile AttachmentView::tileFor(const QString& fileType) {
    if (fileType == QLatin1String("video")) return Tile::Video;
    if (fileType == QLatin1String("file")) return Tile::File;
    return Tile::Image;
}

AttachmentView::AttachmentView(ChatAttachment attachment, bool uploading, bool localAllowed,
                               int width, QWidget* parent)
    : QWidget(parent),
      attachment_(std::move(attachment)),
      uploading_(uploading),
      localAllowed_(localAllowed),
      tile_(tileFor(attachment_.fileType)),
      width_(width) {
    setObjectName(QStringLiteral("attachmentView"));
    switch (tile_) {
        case Tile::Image:
            buildImageTile(width);
            break;
        case Tile::Video:
            buildVideoTile(width);
            break;
        case Tile::File:
            buildFileTile();
            break;
    }
    if (tappable()) setCursor(Qt::PointingHandCursor);
}

bool AttachmentView::tappable() const {
    if (uploading_) return false;
    if (tile_ == Tile::File) {
        const QUrl url(attachment_.fileUrl, QUrl::StrictMode);
        return url.isValid() && !url.scheme().isEmpty();
    }
    return chatAttachmentAddressAllowed(attachment_.fileUrl, localAllowed_);
}

void AttachmentView::buildImageTile(int width) {
    const ChatScope& scope = ChatScope::of(parentWidget());
    auto* stack = new QStackedLayout(this);
    stack->setStackingMode(QStackedLayout::StackAll);
    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("attachmentImage"));
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setFixedSize(width, kAttachmentImageBox);
    attachmentFill(picture_, scope.theme().softSurface);
    stack->addWidget(picture_);
    if (uploading_) {
        auto* veil = new QWidget(this);
        veil->setObjectName(QStringLiteral("uploadVeil"));
        attachmentFill(veil, scope.theme().faint);
        auto* centre = new QVBoxLayout(veil);
        centre->addWidget(new ui_kit::CircularSpinner(24, 2.5, scope.theme().white, veil), 0,
                          Qt::AlignCenter);
        stack->addWidget(veil);
        stack->setCurrentWidget(veil);
    }
    const QString& url = attachment_.fileUrl;
    if (attachmentIsNetwork(url)) {
        if (auto cached = ui_kit::NetworkImageCache::current().memoryImage(url)) {
            showImage(*cached);
        } else {
            auto* spinner = new ui_kit::CircularSpinner(24, 2.5, scope.theme().progress, picture_);
            spinner->setObjectName(QStringLiteral("attachmentSpinner"));
            spinner->move((width - 24) / 2, (kAttachmentImageBox - 24) / 2);
            loadNetworkImage(url);
        }
        return;
    }
    if (localAllowed_ && QFileInfo::exists(url)) {
        QImage image(url);
        if (!image.isNull()) {
            showImage(image);
            return;
        }
    }
    showImageFailure();
}

QCoro::Task<> AttachmentView::loadNetworkImage(QString url) {
    QPointer<AttachmentView> self(this);
    auto result = co_await ui_kit::NetworkImageCache::current().fetch(url);
    if (!self) co_return;
    if (result) {
        showImage(*result);
    } else {
        showImageFailure();
    }
}

void AttachmentView::showImage(const QImage& image) {
    image_ = image.width() > width_ ? image.scaledToWidth(width_, Qt::SmoothTransformation) : image;
    for (auto* spinner : picture_->findChildren<ui_kit::CircularSpinner*>()) spinner->deleteLater();
    picture_->setFixedSize(image_.width(), image_.height());
    picture_->setPixmap(QPixmap::fromImage(image_));
    picture_->setAutoFillBackground(false);
    setFixedSize(picture_->size());
}

void AttachmentView::showImageFailure() {
    failed_ = true;
    for (auto* spinner : picture_->findChildren<ui_kit::CircularSpinner*>()) spinner->deleteLater();
    picture_->setFont(ui_kit::MaterialIcons::font(36));
    picture_->setText(ui_kit::MaterialIcons::glyph(0xe110).value_or(QStringLiteral("?")));
    picture_->setProperty("brokenImage", true);
}

void AttachmentView::buildVideoTile(int width) {
    const ChatScope& scope = ChatScope::of(parentWidget());
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    setFixedSize(width, kAttachmentVideoBox);
    attachmentFill(this, scope.theme().mediaBackdrop);
    if (uploading_) {
        box->addWidget(new ui_kit::CircularSpinner(28, 2.5, scope.theme().white, this), 0,
                       Qt::AlignCenter);
    } else {
        box->addWidget(ui_kit::MaterialIcons::label(0xe4cb, 48, scope.theme().white, this), 0,
                       Qt::AlignCenter);
    }
}

void AttachmentView::buildFileTile() {
    const ChatScope& scope = ChatScope::of(parentWidget());
    const QString name = attachment_.fileName.value_or(QStringLiteral("File"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 12, 8);
    row->setSpacing(8);
    attachmentFill(this, chatColorAt(scope.theme().softSurface, 0.6));
    if (uploading_) {
        row->addWidget(new ui_kit::CircularSpinner(32, 2.5, scope.theme().progress, this));
    } else {
        row->addWidget(
            ui_kit::MaterialIcons::label(attachmentFileIcon(fileTypeIcon(fileNameExtension(name))),
                                         32, scope.theme().text, this));
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* title = new QLabel(name, this);
    title->setObjectName(QStringLiteral("attachmentFileName"));
    title->setWordWrap(true);
    title->setMaximumHeight(2 * title->fontMetrics().lineSpacing() + 4);
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 500;")
                             .arg(scope.theme().text.name()));
    column->addWidget(title);
    const QString size = formatFileSize(attachment_.fileSize);
    if (!size.isEmpty()) {
        auto* sizeLabel = new QLabel(size, this);
        sizeLabel->setObjectName(QStringLiteral("attachmentFileSize"));
        sizeLabel->setStyleSheet(
            QStringLiteral("color: %1; font-size: 11px;")
                .arg(chatColorAt(scope.theme().text, 0.6).name(QColor::HexArgb)));
        column->addWidget(sizeLabel);
    }
    row->addLayout(column);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void AttachmentView::activate() {
    if (!tappable()) return;
    const ChatScope& scope = ChatScope::of(this);
    switch (tile_) {
        case Tile::Image:
            openChatViewerPage(this, new ImageViewer(attachment_.fileUrl));
            break;
        case Tile::Video:
            openChatViewerPage(this, new VideoViewer(attachment_.fileUrl, scope.strings()));
            break;
        case Tile::File:
            engagement::launchExternalUrl(QUrl(attachment_.fileUrl));
            break;
    }
}

void AttachmentView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        activate();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace kestro::support_chat
