#pragma once

#include "app/support_chat/chat_controller.h"
#include "app/support_chat/chat_setup.h"
#include "app/support_chat/pages/chat_composer.h"
#include "app/support_chat/pages/chat_notice_toast.h"
#include "app/support_chat/pages/chat_requests.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>

class QLineEdit;
class QPropertyAnimation;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace kestro::support_chat {

class AttachmentMenu;
class ChatComposer;
class ChatMessageList;
class ChatScope;
class SelectableMessageText;
struct MessageRowHandle;

// How a chat view makes its controller (tests put one over the test service or a script).
using ChatControllerFactory =
    std::function<std::unique_ptr<ChatController>(const ChatConfig&, const ChatStrings&)>;

// The chat page's body: loads the chat's texts, owns the chat controller, and shows the
// header, the message list, the notices and the composer, with the chat's scrolling rules.
class ChatView : public QWidget, public ChatNoticeCatcher {
    Q_OBJECT
public:
    explicit ChatView(ChatSetup setup, QWidget* parent = nullptr,
                      ChatControllerFactory makeController = {});
    ~ChatView() override;

    [[nodiscard]] const ChatSetup& setup() const { return setup_; }
    [[nodiscard]] ChatController* controller() const { return controller_.get(); }
    [[nodiscard]] const std::optional<ChatStrings>& strings() const { return strings_; }
    [[nodiscard]] ChatMessageList* messageList() const { return list_; }
    [[nodiscard]] ChatComposer* composer() const { return composer_; }
    [[nodiscard]] SelectableMessageText* selectableArea() const { return selectable_; }
    [[nodiscard]] QWidget* stateWidget() const { return current_; }
    [[nodiscard]] const std::optional<ChatNotice>& shownNotice() const { return shownNotice_; }
    // Whether the list is on its way to its end, or about to set out.
    [[nodiscard]] bool scrollingToEnd() const;
    // The notice line's toast on screen; none while no notice shows.
    [[nodiscard]] QWidget* noticeToast() const { return noticeLine_; }
    [[nodiscard]] bool showJumpToLatest() const { return showJumpToLatest_; }
    [[nodiscard]] const std::optional<QuoteView>& replyingTo() const { return replyingTo_; }
    [[nodiscard]] const std::optional<QString>& highlightedMessageId() const {
        return highlightedId_;
    }
    [[nodiscard]] const std::optional<QString>& pendingHighlightId() const {
        return pendingHighlightId_;
    }
    [[nodiscard]] const QList<PendingAttachment>& pendingAttachments() const { return pending_; }
    [[nodiscard]] bool canSend() const { return canSend_; }
    [[nodiscard]] int messageKeyCount() const { return int(messageKeys_.size()); }
    [[nodiscard]] AttachmentMenu* attachmentMenu() const { return menu_; }

    void showChatNotice(const QString& text, bool isError);
    void catchChatNotice(const QString& text, bool isError) override;
    [[nodiscard]] bool isChatAtBottom() const;
    void scrollChatToEnd();
    void scrollToMessage(const QString& id, bool withHighlight = true, int attempt = 0,
                         std::optional<int> lastOffset = std::nullopt);
    void bringMessageIntoView(const QString& id, QWidget* row, bool withHighlight = true);
    void highlightMessage(const QString& id);
    void awaitMessageHighlight(const QString& id);
    void checkPendingHighlight();
    std::shared_ptr<MessageRowHandle> messageKeyFor(const QString& id);
    void startReply(const MessageView& view);
    [[nodiscard]] std::optional<QuoteView> quoteForReply(const ChatController& controller,
                                                         const QString& id) const;
    QCoro::Task<> onQuoteTapped(QuoteView quote);
    QCoro::Task<> onLoadEarlierTapped();
    QCoro::Task<> onSessionGapTapped(SessionGap gap);
    QCoro::Task<> onEndSessionTapped();

    // The composer's operations.
    void onSend();
    void addPendingAttachment(PickedFile file, AttachmentType type);
    void removePendingAttachment(int index);
    void resetComposer();
    void cancelReply();
    QCoro::Task<std::optional<PendingAttachment>> openAttachmentMenu();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> start();
    QCoro::Task<> connectAndScroll();
    void onControllerChanged();
    void pruneMessageKeys();
    void checkReplyTarget();
    void onScrollChanged();
    void onListGrewAbove(int by);
    void onInputChanged();
    void recomputeCanSend();
    void render();
    void renderReady(bool rebuild);
    void renderList();
    void renderComposer();
    void placeOverlays();
    void afterFrame(std::function<void()> action);
    [[nodiscard]] bool shown() const { return !closing_; }
    [[nodiscard]] QWidget* laidOutRow(const QString& id) const;

    enum class Layer { None, Loading, Failed, Ready };

    ChatSetup setup_;
    ChatControllerFactory makeController_;
    std::optional<ChatStrings> strings_;
    std::unique_ptr<ChatController> controller_;
    ChatScope* scope_ = nullptr;
    QVBoxLayout* scopeLayout_ = nullptr;
    QWidget* current_ = nullptr;
    Layer layer_ = Layer::None;
    QWidget* header_ = nullptr;
    QWidget* banner_ = nullptr;
    QWidget* listArea_ = nullptr;
    ChatMessageList* list_ = nullptr;
    SelectableMessageText* selectable_ = nullptr;
    QToolButton* jumpButton_ = nullptr;
    QWidget* noticeLine_ = nullptr;
    ChatComposer* composer_ = nullptr;
    QPointer<AttachmentMenu> menu_;
    class ComposerHost;
    ComposerHost* composerHost_ = nullptr;
    QPropertyAnimation* scrollAnimation_ = nullptr;
    bool endScrollQueued_ = false;  // a scroll to the end waits for the next turn

    QList<PendingAttachment> pending_;
    bool canSend_ = false;
    bool showJumpToLatest_ = false;
    std::optional<QString> lastMessageId_;
    std::optional<QuoteView> replyingTo_;
    std::optional<QString> highlightedId_;
    QTimer highlightTimer_;
    std::optional<ChatNotice> shownNotice_;
    quint64 noticeSerial_ = 0;  // counts the notices shown; each is a new one
    quint64 toastSerial_ = 0;   // the notice the toast on screen was made for
    // What the header on screen was made from: ended, ending, support author type.
    std::optional<std::tuple<bool, bool, std::optional<QString>>> headerState_;
    QTimer noticeTimer_;
    std::optional<QString> pendingHighlightId_;
    QHash<QString, std::shared_ptr<MessageRowHandle>> messageKeys_;
    bool closing_ = false;
};

}  // namespace kestro::support_chat
