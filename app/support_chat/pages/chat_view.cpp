/*
 * Drives the chat screen: it loads the texts, creates the controller, and redraws from the
 * controller's state whenever that reports a change. render() picks one of three layers
 * (connecting, failed, ready) and, in the ready one, refreshes header, banner, list, composer and
 * overlays in place. Scrolling and jumping to messages are put off by one event loop turn so that
 * they work on rows already laid out. Coroutines hold a QPointer to the view and check it after
 * each wait before touching members, since the view may be closed meanwhile.
 */
#include "app/support_chat/pages/chat_view.h"

#include "app/core/base/async.h"
#include "app/support_chat/chat_composer_host.h"
#include "app/support_chat/chat_formatters.h"
#include "app/support_chat/chat_list_items.h"
#include "app/support_chat/pages/chat_composer.h"
#include "app/support_chat/pages/chat_error_view.h"
#include "app/support_chat/pages/chat_header.h"
#include "app/support_chat/pages/chat_message_list.h"
#include "app/support_chat/pages/chat_scope.h"
#include "app/support_chat/pages/message_row.h"
#include "app/support_chat/pages/selectable_message_text.h"
#include "app/ui_kit/circular_spinner.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/snack_bar.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::support_chat {

namespace {

// Being within this many pixels of the end still counts as being at the bottom.
constexpr int kChatViewBottomSlack = 80;
constexpr int kChatViewJumpAttempts = 12;
constexpr int kChatViewNoticeWidth = 420;
constexpr auto kChatViewErrorNotice = std::chrono::milliseconds(3200);
constexpr auto kChatViewPlainNotice = std::chrono::milliseconds(1800);
constexpr auto kChatViewHighlight = std::chrono::milliseconds(1500);
constexpr auto kChatViewPendingHighlight = std::chrono::seconds(30);

// The curve runs from (0, 0) to (1, 1); the two arguments are the control points between them.
QEasingCurve chatViewCurve(QPointF first, QPointF second) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1.0, 1.0));
    return curve;
}

}  // namespace

// The composer as the controller reaches it; it goes with the view.
class ChatView::ComposerHost : public ChatComposerHost {
public:
    explicit ComposerHost(ChatView* view) : ChatComposerHost(view), view_(view) {}

    [[nodiscard]] bool composerShown() const override {
        return view_ && view_->shown() && view_->composer_;
    }
    [[nodiscard]] int pendingAttachmentCount() const override {
        return view_ ? int(view_->pending_.size()) : 0;
    }
    QCoro::Task<std::optional<PendingAttachment>> openAttachmentMenu() override {
        // The host goes with the view, so after the wait only locals of this coroutine are used.
        QPointer<ChatView> view = view_;
        if (!view) co_return std::nullopt;
        auto picked = co_await view->openAttachmentMenu();
        co_return picked;
    }
    void addPendingAttachment(PickedFile file, AttachmentType type) override {
        if (view_) view_->addPendingAttachment(std::move(file), type);
    }
    void showChatSnackBar(QString text, std::chrono::milliseconds duration) override {
        if (view_ && view_->shown()) ui_kit::SnackBar::show(view_->window(), text, duration);
    }

private:
    QPointer<ChatView> view_;
};

ChatView::ChatView(ChatSetup setup, QWidget* parent, ChatControllerFactory makeController)
    : QWidget(parent), setup_(std::move(setup)), makeController_(std::move(makeController)) {
    setObjectName(QStringLiteral("chatView"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, setup_.theme.background);
    setPalette(palette);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    current_ = new ui_kit::CircularSpinner(32, 3, setup_.theme.progress, this);
    current_->setObjectName(QStringLiteral("chatLoading"));
    layout->addWidget(current_, 0, Qt::AlignCenter);
    layer_ = Layer::Loading;
    composerHost_ = new ComposerHost(this);
    highlightTimer_.setSingleShot(true);
    noticeTimer_.setSingleShot(true);
    // Clearing the notice first makes placeOverlays() take the toast down.
    connect(&noticeTimer_, &QTimer::timeout, this, [this] {
        if (!shown()) return;
        shownNotice_.reset();
        placeOverlays();
    });
    start();
}

// The flag stops start() if it is still waiting, and the signals are cut before the controller is
// disposed of, so a change it reports while closing cannot redraw a view that is being destroyed.
ChatView::~ChatView() {
    closing_ = true;
    highlightTimer_.stop();
    noticeTimer_.stop();
    if (controller_) {
        disconnect(controller_.get(), nullptr, this, nullptr);
        controller_->disposeChatController();
    }
}

QCoro::Task<> ChatView::start() {
    QPointer<ChatView> self(this);
    // The texts are read once the view is on its way to the screen, not inside its constructor.
    co_await core::sleepFor(std::chrono::milliseconds(0));
    if (!self || self->closing_) co_return;
    auto loaded = co_await loadChatStrings(setup_.config.language);
    if (!self || self->closing_) co_return;
    // When the texts can't be loaded the chat still opens, with an empty set of strings.
    ChatStrings strings = loaded ? std::move(*loaded) : ChatStrings{};
    controller_ = makeController_ ? makeController_(setup_.config, strings)
                                  : std::make_unique<ChatController>(setup_.config, strings);
    connect(controller_.get(), &ChatController::changed, this, &ChatView::onControllerChanged);
    strings_ = std::move(strings);
    scope_ = new ChatScope(setup_.theme, *strings_, this);
    scopeLayout_ = static_cast<QVBoxLayout*>(scope_->layout());
    layout()->removeWidget(current_);
    current_->deleteLater();
    current_ = nullptr;
    // render() never computes None, so its next call sees a different layer and builds it from
    // nothing.
    layer_ = Layer::None;
    layout()->addWidget(scope_);
    // Drawn before connecting, so the screen has content while connectChat() is still waiting.
    render();
    connectAndScroll();
}

QCoro::Task<> ChatView::connectAndScroll() {
    QPointer<ChatView> self(this);
    co_await controller_->connectChat();
    if (!self || !self->shown()) co_return;
    scrollChatToEnd();
}

// Runs the action on the next turn of the event loop, when rows added now can have their geometry.
// The timer is bound to the view, so it is dropped with it, and the action is skipped when the
// view is no longer shown.
void ChatView::afterFrame(std::function<void()> action) {
    QPointer<ChatView> self(this);
    QTimer::singleShot(0, this, [self, action = std::move(action)] {
        if (self && self->shown()) action();
    });
}

// The order matters: stale handles and a lost reply target go before drawing, the scroll position
// is read before new rows change the extent, and the scroll to the end comes last.
void ChatView::onControllerChanged() {
    if (!shown() || !controller_) return;
    const auto& views = controller_->messageViews();
    const std::optional<QString> newest =
        views.isEmpty() ? std::nullopt : std::optional<QString>(views.last().id);
    // Compares only the last id: going from "41" to "42" counts as an arrival, while older
    // messages put in front leave the last id alone and do not.
    const bool arrived = newest && newest != lastMessageId_;
    lastMessageId_ = newest;
    pruneMessageKeys();
    checkReplyTarget();
    // Read before render(): a tall new message would push the end more than the slack away, and a
    // reader who was at the bottom would not be followed.
    const bool atBottom = isChatAtBottom();
    render();
    // A reader who has scrolled up is left in place, and so is one whose earlier messages or
    // quoted session are still loading.
    if (arrived && !controller_->loadingSessionId() && !controller_->loadingEarlier() && atBottom)
        scrollChatToEnd();
    if (auto key = controller_->takeNotice()) showChatNotice(chatText(*strings_, *key), true);
}

// Forgets the row handles of messages that are gone. A highlight waiting for such a message is
// dropped too, because its row will not be laid out.
void ChatView::pruneMessageKeys() {
    if (messageKeys_.isEmpty()) return;
    QSet<QString> ids;
    for (const auto& view : controller_->messageViews()) ids.insert(view.id);
    for (auto it = messageKeys_.begin(); it != messageKeys_.end();) {
        // erase() returns the next iterator, so the loop advances either way without touching a
        // removed entry.
        it = ids.contains(it.key()) ? std::next(it) : messageKeys_.erase(it);
    }
    if (pendingHighlightId_ && !ids.contains(*pendingHighlightId_)) pendingHighlightId_.reset();
}

// Looks the quoted message up again on each controller change. Once it is deleted or missing, the
// reply is cancelled and the user is told, so a later send doesn't refer to it.
void ChatView::checkReplyTarget() {
    if (!replyingTo_) return;
    if (quoteForReply(*controller_, QString::number(replyingTo_->quotedMessageId))) return;
    replyingTo_.reset();
    showChatNotice(chatText(*strings_, QStringLiteral("parlo_quote_unavailable_msg")), true);
}

void ChatView::showChatNotice(const QString& text, bool isError) {
    if (!shown() || text.isEmpty()) return;
    noticeTimer_.stop();
    shownNotice_ = ChatNotice{isError, text};
    // The serial marks each call as a new notice, so a repeated text still gets a fresh toast and
    // fade in placeOverlays().
    ++noticeSerial_;
    noticeTimer_.start(isError ? kChatViewErrorNotice : kChatViewPlainNotice);
    placeOverlays();
}

void ChatView::catchChatNotice(const QString& text, bool) { showChatNotice(text, false); }

// With an extent of 1000, an offset of 920 or more is at the bottom. Without a list the answer is
// true, so the first messages are scrolled to.
bool ChatView::isChatAtBottom() const {
    if (!list_) return true;
    return list_->scrollOffset() >= list_->maxScrollExtent() - kChatViewBottomSlack;
}

void ChatView::scrollChatToEnd() {
    // Set until the animation begins, so scrollingToEnd() also covers the turn in between.
    endScrollQueued_ = true;
    afterFrame([this] {
        endScrollQueued_ = false;
        if (!list_) return;
        if (!scrollAnimation_) {
            // One animation is reused for the list's lifetime. As a child of the list it is found
            // by onListGrewAbove() and deleted along with the list.
            scrollAnimation_ = new QPropertyAnimation(list_->verticalScrollBar(), "value", list_);
        }
        // start() does nothing on a running animation, so it is stopped first; the new run then
        // begins at the present offset and aims at the present end.
        scrollAnimation_->stop();
        scrollAnimation_->setDuration(500);
        scrollAnimation_->setEasingCurve(chatViewCurve({0.215, 0.61}, {0.355, 1.0}));
        scrollAnimation_->setStartValue(list_->scrollOffset());
        scrollAnimation_->setEndValue(list_->maxScrollExtent());
        scrollAnimation_->start();
    });
}

void ChatView::onListGrewAbove(int by) {
    // A scroll on its way (to the end, to a message) goes on over the same rows, now lower
    // down by the rows made above.
    if (!list_) return;
    // Both kinds of scroll, to the end and to a message, are direct children of the list, so this
    // search reaches either.
    for (auto* animation : list_->findChildren<QPropertyAnimation*>(Qt::FindDirectChildrenOnly)) {
        if (animation->state() != QAbstractAnimation::Running ||
            animation->targetObject() != list_->verticalScrollBar())
            continue;
        // Both ends shift by the same amount: a run from 200 to 900 with 300 added above becomes
        // 500 to 1200 and keeps its progress.
        animation->setStartValue(animation->startValue().toInt() + by);
        animation->setEndValue(animation->endValue().toInt() + by);
    }
}

bool ChatView::scrollingToEnd() const {
    return endScrollQueued_ ||
           (scrollAnimation_ && scrollAnimation_->state() == QAbstractAnimation::Running);
}

QWidget* ChatView::laidOutRow(const QString& id) const {
    // value() gives an empty handle for an unknown id and, unlike operator[], adds no entry.
    const auto handle = messageKeys_.value(id);
    if (!handle || !list_ || !list_->isLaidOut(handle->row)) return nullptr;
    return handle->row;
}

// Reaches a message whose row may not be laid out yet. If it is, the view scrolls straight to it;
// otherwise it jumps to an estimated offset, gives the list a turn to lay out rows there, and
// tries again with a higher attempt number. The tries end when the row appears, the estimate stops
// moving or the attempts run out.
void ChatView::scrollToMessage(const QString& id, bool withHighlight, int attempt,
                               std::optional<int> lastOffset) {
    if (!controller_ || !strings_) return;
    if (QWidget* row = laidOutRow(id)) {
        bringMessageIntoView(id, row, withHighlight);
        return;
    }
    const auto items = currentListItems(*controller_, *strings_);
    int index = -1;
    for (int i = 0; i < items.size(); ++i) {
        const auto* view = std::get_if<MessageView>(&items[i]);
        if (view && view->id == id) {
            index = i;
            break;
        }
    }
    // The message isn't among the list's items at all, so no amount of scrolling would find it.
    if (index < 0) {
        showChatNotice(chatText(*strings_, QStringLiteral("parlo_quote_jump_failed_msg")), true);
        return;
    }
    if (list_ && attempt < kChatViewJumpAttempts) {
        const int extent = list_->maxScrollExtent();
        // The estimate takes rows as equally tall: item 30 of 120 with an extent of 6000 gives
        // 1500. The extent may change as rows are made, so each attempt computes it afresh.
        const int target = std::clamp(
            int(double(extent) * index / std::max<qsizetype>(items.size(), 1)), 0, extent);
        // The same target as last time means another jump would change nothing, so the highlight
        // is left to wait for the row.
        if (lastOffset && std::abs(target - *lastOffset) < 1) {
            if (withHighlight) awaitMessageHighlight(id);
            return;
        }
        list_->jumpTo(target);
        afterFrame([this, id, withHighlight, attempt, target] {
            scrollToMessage(id, withHighlight, attempt + 1, target);
        });
        return;
    }
    if (withHighlight) awaitMessageHighlight(id);
}

// Puts the top of the row about 30 percent down the viewport, leaving some earlier messages in
// sight. A row at 1000 in a viewport 600 high gives 820; a row at 100 would give -80, which is
// clamped to 0.
void ChatView::bringMessageIntoView(const QString& id, QWidget* row, bool withHighlight) {
    if (list_ && row) {
        const int target = std::clamp(row->y() - int(0.3 * list_->viewport()->height()), 0,
                                      list_->maxScrollExtent());
        // Parented to the list so that onListGrewAbove() can shift it while it runs; it deletes
        // itself when it stops.
        auto* animation = new QPropertyAnimation(list_->verticalScrollBar(), "value", list_);
        animation->setDuration(300);
        animation->setEasingCurve(chatViewCurve({0.0, 0.0}, {0.58, 1.0}));
        animation->setStartValue(list_->scrollOffset());
        animation->setEndValue(target);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    if (withHighlight) {
        // The row has been found, so the waiting state must not start a second highlight on the
        // next scroll.
        pendingHighlightId_.reset();
        highlightMessage(id);
    }
}

void ChatView::highlightMessage(const QString& id) {
    highlightTimer_.stop();
    // Both highlight functions connect their own handler to this shared timer. Without the
    // disconnect the handlers would pile up and run together.
    disconnect(&highlightTimer_, nullptr, this, nullptr);
    highlightedId_ = id;
    renderList();
    connect(&highlightTimer_, &QTimer::timeout, this, [this] {
        if (!shown()) return;
        highlightedId_.reset();
        pendingHighlightId_.reset();
        renderList();
    });
    highlightTimer_.start(kChatViewHighlight);
}

// Marks a message whose row isn't laid out yet. The list is drawn with the highlight already set,
// and the short display time starts only when checkPendingHighlight() finds the row; if that
// doesn't happen within the long timeout, the mark is removed.
void ChatView::awaitMessageHighlight(const QString& id) {
    highlightTimer_.stop();
    disconnect(&highlightTimer_, nullptr, this, nullptr);
    highlightedId_ = id;
    pendingHighlightId_ = id;
    renderList();
    connect(&highlightTimer_, &QTimer::timeout, this, [this] {
        if (!shown()) return;
        highlightedId_.reset();
        pendingHighlightId_.reset();
        renderList();
    });
    highlightTimer_.start(kChatViewPendingHighlight);
    afterFrame([this] { checkPendingHighlight(); });
}

// Called on each scroll or range change as well as after awaitMessageHighlight(), so the countdown
// begins once the row is really there.
void ChatView::checkPendingHighlight() {
    if (!pendingHighlightId_ || !laidOutRow(*pendingHighlightId_)) return;
    // Copied before the reset, which destroys the stored string.
    const QString id = *pendingHighlightId_;
    pendingHighlightId_.reset();
    highlightMessage(id);
}

std::shared_ptr<MessageRowHandle> ChatView::messageKeyFor(const QString& id) {
    // operator[] adds an empty entry on first use, filled just below. Later draws get the same
    // handle for the same id, which is how laidOutRow() finds the row the list made.
    auto& handle = messageKeys_[id];
    if (!handle) handle = std::make_shared<MessageRowHandle>();
    return handle;
}

// Builds the quote from the controller's current messages. An id that is not a non-negative
// number, such as "abc" or "-3", gives no quote, and neither does a deleted or absent message.
std::optional<QuoteView> ChatView::quoteForReply(const ChatController& controller,
                                                 const QString& id) const {
    bool ok = false;
    const qint64 value = id.toLongLong(&ok);
    if (!ok || value < 0) return std::nullopt;
    for (const auto& message : controller.messages()) {
        if (message.id != value || message.deletedAt) continue;
        QuoteView quote;
        quote.quotedMessageId = value;
        quote.authorLabel = controller.authorLabel(message.authorType, true);
        quote.text = controller.quoteText(false, message.content.value_or(QString()), false,
                                          !message.attachments.isEmpty());
        quote.sessionId = message.sessionId;
        quote.canJump = true;
        return quote;
    }
    return std::nullopt;
}

void ChatView::startReply(const MessageView& view) {
    if (!controller_) return;
    auto quote = quoteForReply(*controller_, view.id);
    if (!quote) return;
    replyingTo_ = std::move(quote);
    renderComposer();
    if (composer_) composer_->input()->setFocus();
    scrollChatToEnd();
}

void ChatView::cancelReply() {
    replyingTo_.reset();
    renderComposer();
}

// Takes the quickest way to the quoted message: its laid-out row, then a search through the loaded
// messages, and last a request to the controller to load it. The quote is taken by value because
// the coroutine may outlive the caller's copy.
QCoro::Task<> ChatView::onQuoteTapped(QuoteView quote) {
    const QString id = QString::number(quote.quotedMessageId);
    if (QWidget* row = laidOutRow(id)) {
        bringMessageIntoView(id, row, true);
        co_return;
    }
    for (const auto& view : controller_->messageViews()) {
        if (view.id != id) continue;
        scrollToMessage(id);
        co_return;
    }
    QPointer<ChatView> self(this);
    const QuoteJump jump =
        co_await controller_->jumpToQuotedMessage(quote.quotedMessageId, quote.sessionId);
    if (!self || !self->shown()) co_return;
    if (jump == QuoteJump::Unreachable) {
        showChatNotice(chatText(*strings_, QStringLiteral("parlo_quote_jump_failed_msg")), true);
    } else if (jump == QuoteJump::Reached) {
        // The list has only just received the loaded messages, so the search for the row waits a
        // turn.
        afterFrame([this, id] { scrollToMessage(id); });
    }
}

QCoro::Task<> ChatView::onLoadEarlierTapped() {
    const auto& views = controller_->messageViews();
    // The oldest message before loading. Afterwards the view scrolls back to it without a
    // highlight, so the reader returns to where the earlier messages join on.
    const std::optional<QString> anchor =
        views.isEmpty() ? std::nullopt : std::optional<QString>(views.first().id);
    QPointer<ChatView> self(this);
    co_await controller_->loadEarlierMessages();
    if (!self || !self->shown() || !anchor) co_return;
    const QString id = *anchor;
    afterFrame([this, id] { scrollToMessage(id, false); });
}

QCoro::Task<> ChatView::onSessionGapTapped(SessionGap gap) {
    QPointer<ChatView> self(this);
    const bool loaded = co_await controller_->loadQuotedSession(gap.firstSessionId);
    if (!self || !self->shown() || !loaded) co_return;
    // Messages are searched in order, so the view lands on the first one listed for the session
    // that filled the gap.
    for (const auto& view : controller_->messageViews()) {
        if (view.sessionId != gap.firstSessionId) continue;
        const QString id = view.id;
        afterFrame([this, id] { scrollToMessage(id, false); });
        co_return;
    }
}

QCoro::Task<> ChatView::onEndSessionTapped() {
    QPointer<ChatView> self(this);
    auto ended = co_await controller_->endChatSession();
    if (!self || !self->shown()) co_return;
    // Only a failure is announced.
    if (!ended) showChatNotice(chatText(*strings_, QStringLiteral("parlo_unexpected_error")), true);
}

void ChatView::onSend() {
    if (!composer_ || !controller_) return;
    const QString text = composer_->input()->text();
    QList<OutgoingAttachment> attachments;
    for (const auto& pending : pending_) attachments.append(outgoingAttachmentOf(pending));
    // Blank text alone is not sent, but attachments may go without text. The text is passed on
    // untrimmed.
    if (text.trimmed().isEmpty() && attachments.isEmpty()) return;
    // Refused, the text, the attachments and the reply target stay as they are.
    if (!controller_->attachmentsFitForSend(pending_, composerHost_)) return;
    // Taken before resetComposer(), which clears the reply target.
    const std::optional<qint64> replyTo =
        replyingTo_ ? std::optional<qint64>(replyingTo_->quotedMessageId) : std::nullopt;
    // Cleared before resetComposer(), so that canSend_ is worked out from an empty input.
    composer_->input()->clear();
    resetComposer();
    controller_->sendChatMessage(std::move(attachments), replyTo, text);
    scrollChatToEnd();
}

void ChatView::addPendingAttachment(PickedFile file, AttachmentType type) {
    pending_.append(PendingAttachment{std::move(file), type});
    recomputeCanSend();
    renderComposer();
}

// The index comes from a button in the composer and may be out of date by the time it arrives, so
// one outside the list is ignored.
void ChatView::removePendingAttachment(int index) {
    if (index < 0 || index >= pending_.size()) return;
    pending_.removeAt(index);
    recomputeCanSend();
    renderComposer();
}

void ChatView::resetComposer() {
    pending_.clear();
    replyingTo_.reset();
    recomputeCanSend();
    renderComposer();
}

void ChatView::onInputChanged() {
    const bool before = canSend_;
    recomputeCanSend();
    // Keystrokes that leave the send state as it was don't redraw the composer.
    if (before != canSend_) renderComposer();
}

void ChatView::recomputeCanSend() {
    // Without a composer the text counts as empty, so only the attachments decide.
    canSend_ = composerCanSend(composer_ ? composer_->input()->text() : QString(), pending_.size());
}

QCoro::Task<std::optional<PendingAttachment>> ChatView::openAttachmentMenu() {
    if (!scope_ || !shown()) co_return std::nullopt;
    // One menu at a time: an open one is closed with no choice before the next is made.
    if (menu_) menu_->closeWith(std::nullopt);
    QPointer<ChatView> self(this);
    menu_ = new AttachmentMenu(scope_, [self](PickedFile file) {
        if (!self || !self->shown() || !self->controller_) return;
        self->controller_->addAttachmentChecked(std::move(file), self->composerHost_, std::nullopt);
    });
    // menu_ may point to a newer menu while this one is awaited, so the coroutine keeps its own
    // pointer, and after the wait it reads no members.
    QPointer<AttachmentMenu> menu = menu_;
    auto picked = co_await menu->choose();
    co_return picked;
}

// Also connected to the scroll bar's range, so rows that make the list longer can bring up the
// jump button without any scrolling.
void ChatView::onScrollChanged() {
    // Rows made above keep the text on screen in place: the menu over it stays open.
    if (selectable_ && !(list_ && list_->keepingPlace())) selectable_->onListScrolled();
    checkPendingHighlight();
    const bool show = !isChatAtBottom();
    if (show != showJumpToLatest_) {
        showJumpToLatest_ = show;
        placeOverlays();
    }
}

// Works out the layer from the controller's state and replaces the whole layer only when it
// differs. A repeated Loading keeps its spinner and a repeated Ready is refreshed in place.
void ChatView::render() {
    if (!scope_) return;
    Layer layer = Layer::Ready;
    if (!controller_ || controller_->connecting())
        layer = Layer::Loading;
    else if (controller_->failure())
        layer = Layer::Failed;
    // A failure is rebuilt on each call, since the failure shown may have changed while the layer
    // stayed the same.
    const bool rebuild = layer != layer_ || layer == Layer::Failed;
    if (layer != Layer::Ready || rebuild) {
        if (rebuild) {
            if (current_) {
                // deleteLater() acts only back in the event loop, so the old layer is hidden at
                // once to keep it from showing beside the new one.
                current_->hide();
                current_->deleteLater();
            }
            current_ = nullptr;
            // These widgets belong to the old layer, so the pointers are cleared before anything
            // can use them. A notice still in shownNotice_ gets a new toast once the ready layer
            // stands again.
            header_ = banner_ = listArea_ = noticeLine_ = nullptr;
            headerState_.reset();
            list_ = nullptr;
            selectable_ = nullptr;
            jumpButton_ = nullptr;
            composer_ = nullptr;
            scrollAnimation_ = nullptr;
            messageKeys_.clear();
        }
        layer_ = layer;
        if (layer == Layer::Loading && rebuild) {
            current_ = new QWidget(scope_);
            current_->setObjectName(QStringLiteral("chatConnecting"));
            auto* centre = new QVBoxLayout(current_);
            centre->addWidget(new ui_kit::CircularSpinner(32, 3, setup_.theme.progress, current_),
                              0, Qt::AlignCenter);
            scopeLayout_->addWidget(current_);
        } else if (layer == Layer::Failed) {
            QPointer<ChatView> self(this);
            current_ = new ChatErrorView(
                *controller_->failure(), setup_.config.supportLink,
                [self] {
                    if (self && self->controller_) self->controller_->retryConnect();
                },
                scope_);
            scopeLayout_->addWidget(current_);
        }
        if (layer != Layer::Ready) return;
    }
    renderReady(rebuild);
}

// Creates the ready layer's fixed widgets once per rebuild, then brings the changing parts up to
// date on each call.
void ChatView::renderReady(bool rebuild) {
    if (rebuild) {
        current_ = new QWidget(scope_);
        current_->setObjectName(QStringLiteral("chatReady"));
        auto* column = new QVBoxLayout(current_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        listArea_ = new QWidget(current_);
        listArea_->setObjectName(QStringLiteral("chatListArea"));
        auto* areaLayout = new QVBoxLayout(listArea_);
        areaLayout->setContentsMargins(0, 0, 0, 0);
        list_ = new ChatMessageList(scope_);
        selectable_ = new SelectableMessageText(list_, listArea_);
        areaLayout->addWidget(selectable_);
        connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this,
                &ChatView::onScrollChanged);
        connect(list_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
                &ChatView::onScrollChanged);
        connect(list_, &ChatMessageList::grewAbove, this, &ChatView::onListGrewAbove);
        jumpButton_ = new QToolButton(listArea_);
        jumpButton_->setObjectName(QStringLiteral("jumpToLatest"));
        jumpButton_->setFixedSize(40, 40);
        jumpButton_->setFont(ui_kit::MaterialIcons::font(22));
        jumpButton_->setText(ui_kit::MaterialIcons::glyph(ui_kit::icons::kKeyboardArrowDown)
                                 .value_or(QStringLiteral("v")));
        jumpButton_->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; "
                                                  "border-radius: 20px; }")
                                       .arg(setup_.theme.accent.name(), setup_.theme.text.name()));
        connect(jumpButton_, &QToolButton::clicked, this, &ChatView::scrollChatToEnd);
        column->addWidget(listArea_, 1);
        composer_ = new ChatComposer(current_);
        connect(composer_->input(), &QLineEdit::textChanged, this, &ChatView::onInputChanged);
        column->addWidget(composer_);
        scopeLayout_->addWidget(current_);
    }
    auto* column = static_cast<QVBoxLayout*>(current_->layout());
    // The header has no update of its own here: it is replaced when one of these three values
    // changes and otherwise left alone, although render() runs on each controller change.
    const auto headerState =
        std::make_tuple(controller_->sessionEnded(), controller_->endingSession(),
                        controller_->lastSupportAuthorType());
    if (!header_ || headerState_ != headerState) {
        if (header_) {
            header_->hide();
            header_->deleteLater();
        }
        QPointer<ChatView> self(this);
        header_ = new ChatHeader(
            [self] {
                if (self) self->onEndSessionTapped();
            },
            controller_->sessionEnded(), controller_->endingSession(),
            controller_->lastSupportAuthorType(), current_);
        column->insertWidget(0, header_);
        headerState_ = headerState;
    }
    if (controller_->reconnecting() && !banner_) {
        banner_ = new ReconnectingBanner(current_);
        // Index 1 is directly under the header, which has been inserted at 0 by this point.
        column->insertWidget(1, banner_);
    } else if (!controller_->reconnecting() && banner_) {
        banner_->hide();
        banner_->deleteLater();
        banner_ = nullptr;
    }
    renderList();
    // Must precede renderComposer(), which passes canSend_ on.
    recomputeCanSend();
    renderComposer();
    placeOverlays();
}

// Hands the list its items and a fresh set of callbacks. The list keeps the latest actions for
// rows it makes later, so the callbacks hold a QPointer and do nothing once the view is gone.
void ChatView::renderList() {
    if (!list_ || !controller_) return;
    QPointer<ChatView> self(this);
    ChatListActions actions;
    actions.loadingSessionId = controller_->loadingSessionId();
    actions.onGap = [self](const SessionGap& gap) {
        if (self) self->onSessionGapTapped(gap);
    };
    actions.loadingEarlier = controller_->loadingEarlier();
    actions.onLoadEarlier = [self] {
        if (self) self->onLoadEarlierTapped();
    };
    actions.sessionEnded = controller_->sessionEnded();
    actions.lastSupportAuthorType = controller_->lastSupportAuthorType();
    actions.onRetry = [self](const QString& id) {
        if (self && self->controller_) self->controller_->resendChatMessage(id);
    };
    actions.onReply = [self](const MessageView& view) {
        if (self) self->startReply(view);
    };
    actions.onQuoteTap = [self](const QuoteView& quote) {
        if (self) self->onQuoteTapped(quote);
    };
    actions.highlightedId = highlightedId_;
    actions.keyFor = [self](const QString& id) {
        // With the view gone, the row still gets a valid handle, one that nobody else looks up.
        return self ? self->messageKeyFor(id) : std::make_shared<MessageRowHandle>();
    };
    list_->showItems(currentListItems(*controller_, *strings_), actions);
}

void ChatView::renderComposer() {
    if (!composer_ || !controller_) return;
    QPointer<ChatView> self(this);
    ChatComposer::Actions actions;
    actions.onSend = [self] {
        if (self) self->onSend();
    };
    // onAttach stays unset when the configuration isn't direct or the session has ended.
    if (setup_.config.direct && !controller_->sessionEnded()) {
        actions.onAttach = [self] {
            if (self && self->controller_) self->controller_->pickAttachment(self->composerHost_);
        };
    }
    actions.onRemove = [self](int index) {
        if (self) self->removePendingAttachment(index);
    };
    actions.onCancelReply = [self] {
        if (self) self->cancelReply();
    };
    composer_->update(canSend_, pending_, replyingTo_, std::move(actions));
}

// The jump button and the toast float over the list outside any layout, so they are placed by hand
// here, after each change of state or size.
void ChatView::placeOverlays() {
    if (!listArea_) return;
    jumpButton_->setVisible(showJumpToLatest_);
    // The button is 40 wide and high, so 56 leaves a margin of 16 at the right and bottom.
    jumpButton_->move(listArea_->width() - 56, listArea_->height() - 56);
    jumpButton_->raise();
    // An area 400 wide gives 368 and one 600 wide is capped at 420; below 32 the width stops at 0.
    const int width = std::min(kChatViewNoticeWidth, std::max(0, listArea_->width() - 32));
    // Equal serials mean the toast on screen already shows this notice, so a resize or redraw
    // doesn't restart its fade.
    if (noticeLine_ && shownNotice_ && toastSerial_ == noticeSerial_) {
        // The same notice: it stays as it is, only placed again.
        noticeLine_->setFixedWidth(width);
        noticeLine_->adjustSize();
        noticeLine_->move((listArea_->width() - width) / 2,
                          listArea_->height() - noticeLine_->height() - 24);
        noticeLine_->raise();
        return;
    }
    if (noticeLine_) {
        noticeLine_->hide();
        noticeLine_->deleteLater();
        noticeLine_ = nullptr;
    }
    if (!shownNotice_) return;
    auto* toast = new ChatNoticeToast(*shownNotice_, listArea_);
    noticeLine_ = toast;
    toastSerial_ = noticeSerial_;
    toast->setFixedWidth(width);
    toast->adjustSize();
    toast->move((listArea_->width() - width) / 2, listArea_->height() - toast->height() - 24);
    // The fade sits on the toast itself, as the inner box already carries the shadow effect.
    auto* fade = new QGraphicsOpacityEffect(toast);
    toast->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", toast);
    animation->setDuration(180);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    toast->show();
    toast->raise();
}

void ChatView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Put off by a turn so that the layouts have given listArea_ its new size before the overlays
    // are measured against it.
    QTimer::singleShot(0, this, [self = QPointer<ChatView>(this)] {
        if (self) self->placeOverlays();
    });
}

}  // namespace kestro::support_chat
