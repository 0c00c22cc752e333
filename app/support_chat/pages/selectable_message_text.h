#pragma once

#include "app/support_chat/message_menu_items.h"
#include "app/support_chat/pages/chat_requests.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

class QLabel;
class QMouseEvent;

namespace kestro::support_chat {

// The message menu as shown: a barrier over the whole window that closes it on any click
// outside, and the row of buttons at the position.
class MessageMenuOverlay : public QWidget {
    Q_OBJECT
public:
    MessageMenuOverlay(QWidget* window, const QPoint& globalPosition, QList<MessageMenuItem> items,
                       std::function<void()> dismiss);

    [[nodiscard]] QStringList labels() const;
    // Runs the item with that label; false when there is none.
    bool trigger(const QString& label);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QList<MessageMenuItem> items_;
    std::function<void()> dismiss_;
    QWidget* panel_;
};

// Around the message list: keeps the selection of the rows' texts, opens the chat's own menu
// on a secondary click, closes it on Escape, on scrolling and on any other click, and tells
// the screen after a copy.
class SelectableMessageText : public QWidget, public MessageMenuRequestCatcher {
    Q_OBJECT
public:
    explicit SelectableMessageText(QWidget* child, QWidget* parent);
    ~SelectableMessageText() override;

    void catchMenuRequest(MessageMenuRequest request) override;
    void showMessageMenu(const MessageMenuRequest& request);
    void closeMessageMenu();
    QCoro::Task<> copyMessageText(QString text);
    void showCopiedToast();
    // Where a scroll of the list lands.
    void onListScrolled();

    [[nodiscard]] MessageMenuOverlay* openMenu() const { return menu_; }
    [[nodiscard]] const std::optional<QString>& selectedText() const { return selectedText_; }
    void setSelectedText(std::optional<QString> text) { selectedText_ = std::move(text); }
    // A pointer-down reaching the area after its children had it.
    void onPointerDown(Qt::MouseButtons buttons, quint64 eventStamp, const QPoint& globalPosition);

    // The message texts in the order they are shown, top first.
    [[nodiscard]] QList<QLabel*> messageTexts() const;
    // Clears the selection of every message text.
    void clearSelection();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One end of a selection: a message text and a character position in it.
    struct SelectionEnd {
        QPointer<QLabel> label;
        int index = 0;
    };
    void readSelection(QObject* from);
    // The stored selection while a message text still shows it; else none (and forgotten).
    QString liveSelection();
    [[nodiscard]] std::optional<SelectionEnd> selectionEndAt(const QPoint& globalPosition) const;
    void selectBetween(const SelectionEnd& anchor, const SelectionEnd& focus);
    // A primary-button press, move or release of a drag over the message texts; true when the
    // event was the drag's own.
    bool followDrag(QWidget* watched, QMouseEvent* event);

    std::optional<QString> selectedText_;
    // The last press handled: its time stamp and screen position. Qt hands a press that a
    // widget ignores on to its parents as copies, each through the application's filters.
    std::optional<std::pair<quint64, QPoint>> lastPress_;
    std::optional<MessageMenuRequest> pending_;
    QPointer<MessageMenuOverlay> menu_;
    std::optional<SelectionEnd> dragAnchor_;  // while a primary-button drag selects
};

}  // namespace kestro::support_chat
