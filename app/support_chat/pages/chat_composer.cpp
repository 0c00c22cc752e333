/*
 * Provides the chat's input bar and the sheet for choosing an attachment. The bar is driven
 * through update, which stores the callbacks and state and rebuilds the reply preview and
 * attachment tiles only when their content changed. Image tiles draw from a map of thumbnails that
 * a worker thread fills on demand. The sheet is awaited through choose: an image or video comes
 * back as its result, while a document is reported by callback after the sheet has closed.
 */
#include "app/support_chat/pages/chat_composer.h"

#include "app/core/base/service_registry.h"
#include "app/core/base/signal_or_gone.h"
#include "app/core/config/translator.h"
#include "app/platform/file_picker.h"
#include "app/support_chat/chat_formatters.h"
#include "app/support_chat/pages/attachment_view.h"
#include "app/support_chat/pages/chat_scope.h"
#include "app/support_chat/pages/quote_block.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"

#include <QApplication>
#include <QCoroFuture>
#include <QtConcurrent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kestro::support_chat {

namespace {

constexpr int kComposerImageWidth = 1920;
constexpr int kComposerImageQuality = 70;
// Side of a pending tile in pixels; thumbnails are decoded to it and the remove button is placed
// by it.
constexpr int kComposerTile = 64;

// The registry's picker; none before the chat services are registered.
platform::FilePicker* composerFilePicker() { return core::services().find<platform::FilePicker>(); }

// An unknown glyph gives an empty text, so the button still works but shows no icon.
QString composerGlyph(uint codepoint) {
    return ui_kit::MaterialIcons::glyph(codepoint).value_or(QString());
}

QWidget* composerTile(const PendingAttachment& pending, const ChatTheme& theme, QWidget* parent,
                      const PendingAttachmentsRow::Thumbnail& thumbnail) {
    auto* tile = new QLabel(parent);
    tile->setObjectName(QStringLiteral("pendingAttachment"));
    tile->setFixedSize(kComposerTile, kComposerTile);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; color: %2;")
                            .arg(theme.placeholder.name(QColor::HexArgb), theme.text.name()));
    // The path stands in when the file has no name of its own.
    const QString extension =
        fileNameExtension(pending.file.name.isEmpty() ? pending.file.path : pending.file.name);
    switch (pending.type) {
        case AttachmentType::Image:
            // Marks which file the tile waits for, so that decodeThumbnail can find it when the
            // picture is ready.
            tile->setProperty("thumbnailPath", pending.file.path);
            if (thumbnail) thumbnail(pending.file.path, tile);
            break;
        case AttachmentType::Video:
            tile->setFont(ui_kit::MaterialIcons::font(28));
            tile->setText(composerGlyph(ui_kit::icons::kVideocam));
            tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; color: white;")
                                    .arg(theme.mediaBackdrop.name(QColor::HexArgb)));
            break;
        case AttachmentType::File:
            // Rich text lets one label hold the icon and the extension in different fonts. The
            // extension comes from a file name, so it is escaped to keep it from being read as
            // markup.
            tile->setTextFormat(Qt::RichText);
            // A single arg call fills all three places in one pass, so a "%1" inside the extension
            // is not taken for a marker.
            tile->setText(
                QStringLiteral("<span style=\"font-family:'%1'; font-size:24px;\">%2</span>"
                               "<br><span style=\"font-size:9px; font-weight:600;\">%3</span>")
                    .arg(ui_kit::MaterialIcons::font(24).family(),
                         composerGlyph(chatFileIconCode(fileTypeIcon(extension))),
                         extension.toUpper().toHtmlEscaped()));
            break;
    }
    return tile;
}

}  // namespace

const QStringList& documentExtensions() {
    // Built on first use, which makes the list independent of the order in which static objects of
    // other sources are set up.
    static const QStringList kDocumentExtensions = {
        QStringLiteral("pdf"),  QStringLiteral("doc"),  QStringLiteral("docx"),
        QStringLiteral("xls"),  QStringLiteral("xlsx"), QStringLiteral("ppt"),
        QStringLiteral("pptx"), QStringLiteral("txt"),  QStringLiteral("csv"),
        QStringLiteral("rtf"),  QStringLiteral("zip"),  QStringLiteral("rar")};
    return kDocumentExtensions;
}

// The name is the last part of the path: "/tmp/a.pdf" gives "a.pdf".
PickedFile pickedFileAt(const QString& path) { return {path, QFileInfo(path).fileName()}; }

// Runs on a worker thread, so it keeps to QImage; QPixmap belongs to the UI thread. A file that
// can't be read gives a null image.
QImage pendingThumbnail(const QString& path, int side) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty()) {
        // Read at the smallest size that still covers the square.
        const double scale =
            std::max(double(side) / size.width(), double(side) / size.height());
        // For 4000 by 3000 and side 64 the ratios are 0.016 and about 0.0213; the larger one wins
        // and the picture is read at about 86 by 64. Pictures smaller than the square are read
        // whole and enlarged below.
        if (scale < 1.0) {
            // Rounding up, with the side as the lower bound, keeps the picture from ending a pixel
            // short of the square.
            reader.setScaledSize(QSize(std::max(side, int(std::ceil(size.width() * scale))),
                                       std::max(side, int(std::ceil(size.height() * scale)))));
        }
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    image = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // Cuts out the middle: a picture of 86 by 64 loses 11 pixels on the left and 11 on the right.
    return image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
}

PendingAttachmentsRow::PendingAttachmentsRow(const QList<PendingAttachment>& pending,
                                             std::function<void(int)> onRemove, QWidget* parent,
                                             Thumbnail thumbnail)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pendingAttachmentsRow"));
    const ChatScope& scope = ChatScope::of(parent);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 8);
    row->setSpacing(8);
    for (int index = 0; index < pending.size(); ++index) {
        QWidget* tile = composerTile(pending[index], scope.theme(), this, thumbnail);
        auto* remove = new QToolButton(tile);
        remove->setObjectName(QStringLiteral("removePendingAttachment"));
        remove->setFixedSize(20, 20);
        remove->setFont(ui_kit::MaterialIcons::font(14));
        remove->setText(composerGlyph(ui_kit::icons::kClose));
        remove->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 10px;")
                                  .arg(scope.theme().danger.main.name()));
        // The button lies over the tile without a layout, 8 pixels from the top and right edges:
        // 64 - 8 - 20 puts it at x 36.
        remove->move(kComposerTile - 8 - 20, 8);
        // The index is the position in the list this row was made from, so the row must be made
        // again whenever the list changes, as ChatComposer::update does.
        connect(remove, &QToolButton::clicked, this, [onRemove, index] {
            if (onRemove) onRemove(index);
        });
        row->addWidget(tile);
    }
    // Takes up the spare width so that the tiles stay together at the start of the row.
    row->addStretch();
}

ChatComposer::ChatComposer(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("chatComposer"));
    const ChatScope& scope = ChatScope::of(parent);
    const ChatTheme& theme = scope.theme();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(12, 10, 12, 10);
    column_->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setSpacing(0);
    attach_ = new QToolButton(this);
    attach_->setObjectName(QStringLiteral("composerAttach"));
    attach_->setAccessibleName(
        core::Translator::instance().translate(QStringLiteral("chat_attach_file")));
    attach_->setMinimumSize(36, 36);
    attach_->setAutoRaise(true);
    attach_->setFont(ui_kit::MaterialIcons::font(22));
    attach_->setText(composerGlyph(ui_kit::icons::kAttachFile));
    attach_->setStyleSheet(
        QStringLiteral("color: %1;").arg(chatColorAt(theme.text, 0.7).name(QColor::HexArgb)));
    // The handler looks up actions_ at the moment of the click, so update can replace the
    // callbacks without connecting again.
    connect(attach_, &QToolButton::clicked, this, [this] {
        if (actions_.onAttach) actions_.onAttach();
    });
    line->addWidget(attach_);
    input_ = new QLineEdit(this);
    input_->setObjectName(QStringLiteral("composerInput"));
    input_->setPlaceholderText(scope.text(QStringLiteral("parlo_input_hint")));
    input_->setAccessibleName(input_->placeholderText());
    input_->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; color: black; border: none; "
                       "border-radius: 14px; padding: 8px 12px; font-size: 14px; }"));
    QPalette palette = input_->palette();
    // An alpha of 102 out of 255 makes the hint 40 percent black.
    palette.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 102));
    input_->setPalette(palette);
    // Enter goes through submit, which also clears the keyboard focus; a click on the send button
    // only sends.
    connect(input_, &QLineEdit::returnPressed, this, &ChatComposer::submit);
    line->addWidget(input_, 1);
    line->addSpacing(12);
    send_ = new QPushButton(this);
    send_->setObjectName(QStringLiteral("composerSend"));
    send_->setAccessibleName(
        core::Translator::instance().translate(QStringLiteral("chat_send_message")));
    send_->setFixedSize(46, 46);
    send_->setFont(ui_kit::MaterialIcons::font(22));
    send_->setText(composerGlyph(ui_kit::icons::kSend));
    send_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 23px; }"
                       "QPushButton:disabled { color: %3; }")
            .arg(theme.accent.name(), theme.text.name(),
                 chatColorAt(theme.text, 0.4).name(QColor::HexArgb)));
    // Stays off until update reports that there is something to send.
    send_->setEnabled(false);
    connect(send_, &QPushButton::clicked, this, [this] {
        if (canSend_ && actions_.onSend) actions_.onSend();
    });
    line->addWidget(send_);
    column_->addLayout(line);
}

// Shares its name with QWidget::update but hands over new state instead of asking for a repaint.
void ChatComposer::update(bool canSend, const QList<PendingAttachment>& pending,
                          const std::optional<QuoteView>& replyingTo, Actions actions) {
    // Stored before the early return below, so the attach and send buttons get the newest
    // callbacks even when nothing is rebuilt. The reply's cancel and the tiles' remove are copied
    // into the preview when it is made and change only with the next rebuild.
    actions_ = std::move(actions);
    canSend_ = canSend;
    send_->setEnabled(canSend);
    // Without a callback the attach button is hidden, not just disabled.
    attach_->setVisible(bool(actions_.onAttach));
    // The preview and the tiles are made again only when what they show changed.
    if (shownPending_ == pending && shownReply_ == replyingTo) return;
    shownPending_ = pending;
    shownReply_ = replyingTo;
    if (top_) {
        // Hidden at once because deleteLater acts only when control returns to the event loop. A
        // direct delete could destroy the remove button whose click is still being handled, since
        // that click may be what led to this update.
        top_->hide();
        top_->deleteLater();
        top_ = nullptr;
    }
    // top_ stays null when there is nothing to preview, and decodeThumbnail relies on that.
    if (!replyingTo && pending.isEmpty()) return;
    top_ = new QWidget(this);
    auto* stack = new QVBoxLayout(top_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    if (replyingTo) {
        const auto cancel = actions_.onCancelReply;
        auto* quote = new QuoteBlock(
            *replyingTo, true, false, {},
            [cancel] {
                if (cancel) cancel();
            },
            top_);
        stack->addWidget(quote);
        stack->addSpacing(8);
    }
    if (!pending.isEmpty())
        stack->addWidget(new PendingAttachmentsRow(
            pending, actions_.onRemove, top_,
            [this](const QString& path, QLabel* tile) { showThumbnail(path, tile); }));
    // Position 0 puts the preview above the input line.
    column_->insertWidget(0, top_);
}

void ChatComposer::showThumbnail(const QString& path, QLabel* tile) {
    // A path is either in the map, being decoded or not yet seen. A null image in the map records
    // a failed decoding, so the file is not read again and its tile gets the broken-image icon.
    const auto found = thumbnails_.constFind(path);
    if (found == thumbnails_.constEnd()) {
        // If the same file is already being decoded nothing is started; that run will fill this
        // tile too.
        if (!decoding_.contains(path)) decodeThumbnail(path);
        return;
    }
    if (found->isNull()) {
        tile->setFont(ui_kit::MaterialIcons::font(28));
        tile->setText(composerGlyph(ui_kit::icons::kBrokenImage));
    } else {
        tile->setPixmap(QPixmap::fromImage(*found));
    }
}

QCoro::Task<> ChatComposer::decodeThumbnail(QString path) {
    // Entered before the first wait, so a second tile with the same path, or a rebuild in the
    // meantime, doesn't read the file twice.
    decoding_.insert(path);
    QPointer<ChatComposer> self(this);
    QFuture<QImage> future =
        QtConcurrent::run([path] { return pendingThumbnail(path, kComposerTile); });
    const QImage image = co_await std::move(future);
    if (!self) co_return;
    decoding_.remove(path);
    thumbnails_.insert(path, image);
    // The preview may have been rebuilt or removed during the wait. That is why no tile pointer is
    // kept: the tiles are looked up again in the current preview, and without one the picture just
    // waits in the map.
    if (!top_) co_return;
    for (auto* tile : top_->findChildren<QLabel*>(QStringLiteral("pendingAttachment"))) {
        // The map holds this path by now, so the call draws the tile and can't start another
        // decoding.
        if (tile->property("thumbnailPath").toString() == path) showThumbnail(path, tile);
    }
}

void ChatComposer::submit() {
    // Enter arrives from the input even while the send button is disabled, so the condition is
    // tested here again.
    if (!canSend_ || !actions_.onSend) return;
    actions_.onSend();
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
}

void ChatComposer::paintEvent(QPaintEvent*) {
    const ChatScope& scope = ChatScope::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The shape reaches 18 pixels below the widget, as far as its corner radius, so the lower
    // round corners are cut off and only the upper ones show.
    path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, 18), 18, 18);
    painter.fillPath(path, chatColorAt(scope.theme().background, 0.9));
}

AttachmentMenu::AttachmentMenu(QWidget* over, DocumentPicked onDocument)
    : QWidget(over), onDocument_(std::move(onDocument)) {
    setObjectName(QStringLiteral("attachmentMenu"));
    const ChatScope& scope = ChatScope::of(over);
    // Covers the whole widget below, so a press beside the sheet lands on the menu and can dismiss
    // it.
    setGeometry(over->rect());
    sheet_ = new QFrame(this);
    sheet_->setObjectName(QStringLiteral("attachmentSheet"));
    sheet_->setStyleSheet(
        QStringLiteral("#attachmentSheet { background: %1; border-top-left-radius: 16px;"
                       " border-top-right-radius: 16px; }"
                       "QPushButton { color: %2; text-align: left; border: none; "
                       "padding: 12px 16px; font-size: 15px; }")
            .arg(scope.theme().background.name(), scope.theme().text.name()));
    auto* column = new QVBoxLayout(sheet_);
    column->setContentsMargins(8, 12, 8, 12);
    const auto entry = [&](const QString& name, uint icon, const QString& key,
                           void (AttachmentMenu::*run)()) {
        auto* button =
            new QPushButton(composerGlyph(icon) + QStringLiteral("   ") + scope.text(key), sheet_);
        button->setObjectName(name);
        // Icon and words share one string: the icon font comes first, and characters it lacks fall
        // back to the sans-serif font.
        button->setStyleSheet(QStringLiteral("font-family: '%1', sans-serif;")
                                  .arg(ui_kit::MaterialIcons::font(15).family()));
        connect(button, &QPushButton::clicked, this, run);
        column->addWidget(button);
    };
    entry(QStringLiteral("attachGallery"), ui_kit::icons::kPhotoLibrary,
          QStringLiteral("parlo_attachment_gallery"), &AttachmentMenu::pickGalleryImage);
    entry(QStringLiteral("attachVideo"), ui_kit::icons::kVideoLibrary,
          QStringLiteral("parlo_attachment_video"), &AttachmentMenu::pickGalleryVideo);
    entry(QStringLiteral("attachDocument"), ui_kit::icons::kArticle,
          QStringLiteral("parlo_attachment_document"), &AttachmentMenu::pickDocument);
    sheet_->adjustSize();
    // Places the sheet along the bottom edge at its natural height: in a menu 800 high, a sheet of
    // 180 starts at y 620.
    sheet_->setGeometry(0, height() - sheet_->sizeHint().height(), width(),
                        sheet_->sizeHint().height());
}

// Serves a single call, since the menu is set to be deleted once its result is taken. The answer
// is empty when the menu was dismissed or destroyed, and also when a document was asked for,
// because that one arrives through onDocument_.
QCoro::Task<std::optional<PendingAttachment>> AttachmentMenu::choose() {
    QPointer<AttachmentMenu> self(this);
    show();
    raise();
    // Empty when the menu goes with the chat while it is open.
    const auto closed = co_await core::signalOrGone(this, &AttachmentMenu::closed);
    if (!self || !closed) co_return std::nullopt;
    auto result = result_;
    deleteLater();
    co_return result;
}

void AttachmentMenu::pickGalleryImage() {
    QPointer<AttachmentMenu> self(this);
    // The pointer is passed as a parameter because parameters are copied into the coroutine's
    // frame. A capture would live in the lambda object, which is gone after this statement while
    // the coroutine still waits.
    [](QPointer<AttachmentMenu> menu) -> QCoro::Task<> {
        platform::FilePicker* picker = composerFilePicker();
        if (!picker) co_return;
        auto picked = co_await picker->pickImage(menu, kComposerImageWidth, kComposerImageQuality);
        // While the picker was open the menu may have been destroyed or dismissed, and then the
        // choice is dropped. When the picker returns nothing the menu stays open for another try.
        if (!menu || !menu->open_ || !picked) co_return;
        menu->closeWith(PendingAttachment{pickedFileAt(*picked), AttachmentType::Image});
    }(self);
}

// Works as pickGalleryImage does, but passes the picker no width or quality.
void AttachmentMenu::pickGalleryVideo() {
    QPointer<AttachmentMenu> self(this);
    [](QPointer<AttachmentMenu> menu) -> QCoro::Task<> {
        platform::FilePicker* picker = composerFilePicker();
        if (!picker) co_return;
        auto picked = co_await picker->pickVideo(menu);
        if (!menu || !menu->open_ || !picked) co_return;
        menu->closeWith(PendingAttachment{pickedFileAt(*picked), AttachmentType::Video});
    }(self);
}

void AttachmentMenu::pickDocument() {
    // Parent and callback are copied out before closeWith, which ends choose and so leads to the
    // menu's deletion. The coroutine below must use only these copies, never the menu.
    QPointer<QWidget> over = parentWidget();
    DocumentPicked onDocument = onDocument_;
    closeWith(std::nullopt);
    [](QPointer<QWidget> view, DocumentPicked done) -> QCoro::Task<> {
        platform::FilePicker* picker = composerFilePicker();
        if (!picker) co_return;
        auto picked = co_await picker->pickDocument(view, documentExtensions());
        // The view the menu lay over must still exist and be visible, or the document is dropped;
        // an empty path counts as no choice.
        if (!view || !view->isVisible() || !picked || picked->isEmpty()) co_return;
        if (done) done(pickedFileAt(*picked));
    }(over, std::move(onDocument));
}

void AttachmentMenu::closeWith(std::optional<PendingAttachment> result) {
    // Only the first result counts, so a late answer or a second press can't emit closed again.
    if (!open_) return;
    open_ = false;
    // Stored before the signal goes out, because choose reads result_ as soon as it resumes.
    result_ = std::move(result);
    hide();
    emit closed();
}

void AttachmentMenu::mousePressEvent(QMouseEvent* event) {
    // Presses on the sheet's own margins can arrive here as well, since the frame doesn't handle
    // them, and they must not close the menu.
    if (!sheet_->geometry().contains(event->position().toPoint())) closeWith(std::nullopt);
}

}  // namespace kestro::support_chat
