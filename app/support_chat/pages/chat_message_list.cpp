/*
 * Shows the chat's items as a scrolling column and updates it with as few new widgets as possible.
 * showItems() compares the new items with entries_, then either appends or rebuilds by key, and
 * placeWidgets() brings the layout and scroll range up to date at once. On first opening only the
 * newest items get widgets within a time limit; the older ones wait, and makeWaitingWidgets()
 * makes them in batches from a timer or when the reader scrolls near the top. The waiting entries
 * are the first waiting_ ones in entries_, and the code relies on that order.
 */
#include "app/support_chat/pages/chat_message_list.h"

#include "app/support_chat/pages/chat_chip.h"
#include "app/support_chat/pages/chat_list_layout.h"
#include "app/support_chat/pages/chat_scope.h"
#include "app/support_chat/pages/message_row.h"
#include "app/ui_kit/circular_spinner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

namespace kestro::support_chat {

namespace {

// How long the list makes widgets in one go: the newest items when it opens, then each batch
// of older ones; laying them out and showing them takes about as long again, so a turn of the
// event loop stays within a frame.
constexpr qint64 kChatListFirstBatchMs = 5;
constexpr qint64 kChatListBatchMs = 4;

// Joins several lambdas into one callable, so std::visit picks the one that fits the item's kind.
// Where no generic lambda is given, a new kind without its own lambda does not compile.
template <class... Ts>
struct ListItemVisitor : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
ListItemVisitor(Ts...) -> ListItemVisitor<Ts...>;

QWidget* listCentred(QWidget* inner, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    inner->setParent(box);
    row->addWidget(inner);
    row->addStretch();
    return box;
}

QWidget* listRule(const QColor& colour, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(colour.name(QColor::HexArgb)));
    return line;
}

}  // namespace

ChatMessageList::ChatMessageList(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("chatMessageList"));
    // The scroll area keeps the content as wide as the viewport, so rows wrap to the width and
    // only the height scrolls.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("chatMessageListContent"));
    content_->setAutoFillBackground(false);
    // Growing at the end repaints only what is new, not every row on screen.
    content_->setAttribute(Qt::WA_StaticContents);
    viewport()->setAutoFillBackground(false);
    layout_ = new ChatListLayout(content_);
    layout_->setContentsMargins(8, 8, 8, 8);
    layout_->setSpacing(12);
    setWidget(content_);
    batchTimer_.setSingleShot(true);
    // An interval of 0 fires once the events already queued are handled, so input and painting get
    // their turn between batches.
    batchTimer_.setInterval(0);
    connect(&batchTimer_, &QTimer::timeout, this, &ChatMessageList::makeWaitingWidgets);
    // A reader who scrolls up to the first rows made gets the next ones at once.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // The threshold is one viewport height, so older rows are made before the top is reached.
        // keepingPlace_ stops the scrolling done inside a batch from starting another one.
        if (waiting_ > 0 && !keepingPlace_ && value <= viewport()->height()) makeWaitingWidgets();
    });
}

namespace {

// What identifies an item across updates: its kind and, for messages, the message id; for the
// others what they show. The caller numbers repeats.
QString listItemIdentity(const ChatListItem& item) {
    // The prefix keeps kinds apart: a message with id 5 is "message:5" and the end of session 5 is
    // "end:5". A message keeps its key when its text or status changes, so it is matched with its
    // old entry and then rebuilt.
    return std::visit(
        ListItemVisitor{
            [](const LoadEarlierItem&) { return QStringLiteral("earlier"); },
            [](const DaySeparatorItem& day) { return QStringLiteral("day:") + day.label; },
            [](const AgentJoinedItem&) { return QStringLiteral("joined"); },
            [](const SessionEndItem& end) {
                return QStringLiteral("end:") + QString::number(end.marker.sessionId);
            },
            [](const SessionGap& gap) {
                return QStringLiteral("gap:") + QString::number(gap.firstSessionId);
            },
            [](const MessageView& view) { return QStringLiteral("message:") + view.id; },
            [](const WaitingItem&) { return QStringLiteral("waiting"); },
        },
        item);
}

// What else an item's widget was built from besides the item itself.
QString listItemState(const ChatListItem& item, const ChatListActions& actions) {
    // A change here rebuilds the widget although the item is equal, for example when the load
    // button must become a spinner or an ended session takes away the reply action. The highlight
    // is left out because showItems() sets it on the existing row.
    return std::visit(
        ListItemVisitor{
            [&](const LoadEarlierItem&) {
                return QString(actions.loadingEarlier ? QStringLiteral("loading") : QString());
            },
            [&](const SessionGap& gap) {
                return QString(actions.loadingSessionId == gap.firstSessionId
                                   ? QStringLiteral("loading")
                                   : QString());
            },
            [&](const MessageView&) {
                return QString(actions.sessionEnded ? QStringLiteral("ended") : QString());
            },
            [&](const WaitingItem&) { return actions.lastSupportAuthorType.value_or(QString()); },
            [](const auto&) { return QString(); },
        },
        item);
}

}  // namespace

// Takes the whole list each time and works out the difference itself. The actions are kept because
// waiting widgets are built later and must use the latest ones.
void ChatMessageList::showItems(const QList<ChatListItem>& items, const ChatListActions& actions) {
    actions_ = actions;
    // Read before any widget changes, since replacing rows can alter the scroll range and with it
    // the value.
    const int offset = scrollOffset();
    // Most updates keep every item and at most add some at the end: those are compared in
    // place, without the look-up by key that a reordering needs.
    qsizetype same = 0;
    const qsizetype common = std::min(items.size(), entries_.size());
    while (same < common && entries_[same].shows(items[same], listItemState(items[same], actions)))
        ++same;
    // With 5 entries and 7 items whose first 5 match, `same` is 5 and two are appended. If the
    // third differs, or an item is gone from the end, `same` stays below 5 and the list is matched
    // by key. An empty list counts as an append.
    const bool changed =
        same == entries_.size() ? appendItems(items, same, actions) : replaceItems(items, actions);
    for (const auto& entry : std::as_const(entries_)) {
        const auto* view = std::get_if<MessageView>(&entry.item);
        if (!view) continue;
        // The cast gives null for an entry whose widget is still waiting, so such a message is
        // linked to its row only when the row is built.
        if (auto* row = qobject_cast<MessageRow*>(entry.widget.data())) {
            row->setHighlighted(actions.highlightedId == view->id);
            if (actions.keyFor) actions.keyFor(view->id)->row = row;
        }
    }
    // Counts only the items that have widgets, not the ones still waiting.
    itemCount_ = int(entries_.size()) - waiting_;
    // While the list is hidden no batch is started; showEvent() does it later.
    if (waiting_ > 0 && isVisible()) batchTimer_.start();
    // With nothing added or replaced the layout is left alone, so a change of highlight alone
    // costs no relayout.
    if (!changed) return;
    placeWidgets();
    // The scroll bar limits the value to its range, so the old offset is restored only after
    // placeWidgets() has updated that range.
    jumpTo(offset);
}

// Makes the layout's order match entries_ and forces the sizes through before returning. Callers
// read positions and set the scroll offset straight afterwards, so this must not be left to a
// later event.
void ChatMessageList::placeWidgets() {
    // Every item that has its widget, in order.
    int at = 0;
    for (const auto& entry : std::as_const(entries_)) {
        QWidget* widget = entry.widget;
        // Waiting entries take no layout slot: with two waiting and then A and B, A belongs at 0
        // and B at 1.
        if (!widget) continue;
        QLayoutItem* placed = layout_->itemAt(at++);
        if (placed && placed->widget() == widget) continue;
        // Takes the widget out of its old slot first, so a moved row does not end up with two
        // layout items. For a new widget this does nothing.
        layout_->removeWidget(widget);
        layout_->insertWidget(at - 1, widget);
    }
    // Shown now, not in a later turn, so that the scroll range counts them at once.
    for (const auto& entry : std::as_const(entries_)) {
        if (entry.widget && entry.widget->isHidden()) entry.widget->show();
    }
    // The content takes its new height now, and the range with it: what the scroll area does on
    // the layout request it would otherwise get in a later turn. Only moved rows are touched.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(content_, &request);
    // And the scroll area sizes the content to it now, which the rows made above need to keep
    // their place: their height has to be in the range at once.
    QEvent resize(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &resize);
}

void ChatMessageList::makeWaitingWidgets() {
    // Nothing is made while hidden, and keepingPlace_ blocks a second run from inside the first.
    if (waiting_ == 0 || !isVisible() || keepingPlace_) return;
    keepingPlace_ = true;
    // What the reader sees stays where it is: the first widget shown keeps its place on screen.
    const QPointer<QWidget> anchor =
        waiting_ < entries_.size() ? entries_[waiting_].widget : nullptr;
    // Without an anchor, as when every entry is waiting, the offset is simply kept.
    const int anchorTop = anchor ? anchor->y() : 0;
    const int offset = scrollOffset();
    QElapsedTimer clock;
    clock.start();
    while (waiting_ > 0) {
        // Works backwards from the entry just above the first one shown, so the waiting ones stay
        // at the front. The clock is read after each widget, so every run makes at least one even
        // if it takes longer than the limit.
        makeWidget(entries_[--waiting_], actions_);
        if (clock.elapsed() >= kChatListBatchMs) break;
    }
    itemCount_ = int(entries_.size()) - waiting_;
    placeWidgets();
    // How far the new rows pushed the anchor down: from y 8 to 308 gives 300, so an offset of 40
    // becomes 340 and the same rows stay in view.
    const int by = anchor ? anchor->y() - anchorTop : 0;
    jumpTo(offset + by);
    // Cleared only after jumpTo(), whose value change would otherwise start another batch here. It
    // is cleared before the signal, so a listener that scrolls is handled normally.
    keepingPlace_ = false;
    if (by != 0) emit grewAbove(by);
    if (waiting_ > 0) batchTimer_.start();
}

void ChatMessageList::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    if (waiting_ > 0) batchTimer_.start();
}

bool ChatMessageList::ListEntry::shows(const ChatListItem& other, const QString& otherState) const {
    // A waiting entry has no widget and no recorded state, so the item alone decides. A made one
    // also needs its widget alive and built from the same state.
    if (waiting) return item == other;
    return widget && state == otherState && item == other;
}

QString ChatMessageList::entryKey(const ChatListItem& item) {
    const QString identity = listItemIdentity(item);
    // Numbers items with equal identities in order: two separators labelled Today get "day:Today"
    // and "day:Today#1". The counts carry on through appends, so keys stay unique.
    const int repeat = repeats_[identity]++;
    return repeat ? identity + QLatin1Char('#') + QString::number(repeat) : identity;
}

void ChatMessageList::makeWidget(ListEntry& entry, const ChatListActions& actions) {
    // The state is recorded together with the build, so a later comparison is made against what
    // the widget really shows.
    entry.state = listItemState(entry.item, actions);
    entry.widget = buildItem(entry.item, actions);
    entry.waiting = false;
}

bool ChatMessageList::appendItems(const QList<ChatListItem>& items, qsizetype from,
                                  const ChatListActions& actions) {
    // Taken before the entries are added, since only the first fill may leave items waiting.
    const bool first = entries_.isEmpty();
    const qsizetype start = entries_.size();
    for (qsizetype i = from; i < items.size(); ++i)
        entries_.append(ListEntry{entryKey(items[i]), items[i], QString(), nullptr, true});
    if (!first) {
        // Items added later are all built now, without a time limit, and the older waiting ones
        // stay as they are.
        for (qsizetype i = start; i < entries_.size(); ++i) makeWidget(entries_[i], actions);
        return items.size() > from;
    }
    // The list opens at its end: the newest items first, the older ones in later batches.
    QElapsedTimer clock;
    clock.start();
    qsizetype next = entries_.size();
    while (next > 0) {
        makeWidget(entries_[--next], actions);
        if (clock.elapsed() >= kChatListFirstBatchMs) break;
    }
    // The loop stopped at the oldest widget made. With 200 items and 30 made, `next` is 170 and
    // entries 0 to 169 wait.
    waiting_ = int(next);
    return items.size() > from;
}

// Matches new items to old entries by key, moves the widgets that still fit and drops the others.
// The result is a new entry list, whose order placeWidgets() then applies to the layout.
bool ChatMessageList::replaceItems(const QList<ChatListItem>& items,
                                   const ChatListActions& actions) {
    QHash<QString, int> previous;
    previous.reserve(entries_.size());
    for (int i = 0; i < entries_.size(); ++i) previous.insert(entries_[i].key, i);
    QList<bool> kept(entries_.size(), false);

    QList<ListEntry> next;
    next.reserve(items.size());
    // Numbering starts again from the top, so the repeats of an unchanged sequence get the keys
    // they had before.
    repeats_.clear();
    // Items above every widget shown wait with those that already do; the rest are made now.
    bool above = waiting_ > 0;
    int waiting = 0;
    for (const auto& item : items) {
        ListEntry entry{entryKey(item), item, QString(), nullptr};
        const auto found = previous.constFind(entry.key);
        const ListEntry* before = found != previous.constEnd() ? &entries_[*found] : nullptr;
        // The first item whose old entry had a widget ends the waiting run for good, which keeps
        // the waiting entries together at the front. A new item above that point waits as well.
        if (above && (!before || before->waiting)) {
            entry.waiting = true;
            ++waiting;
            next.append(std::move(entry));
            continue;
        }
        above = false;
        entry.state = listItemState(item, actions);
        // An equal key is not enough: if the item or its state changed, a new widget is built and
        // the old one goes below.
        if (before && before->widget && before->shows(entry.item, entry.state)) {
            entry.widget = before->widget;
            kept[*found] = true;
        }
        if (!entry.widget) makeWidget(entry, actions);
        next.append(std::move(entry));
    }
    for (int i = 0; i < entries_.size(); ++i) {
        // What is left was not carried over. Entries that never got a widget have nothing to
        // remove.
        if (kept[i] || !entries_[i].widget) continue;
        QWidget* widget = entries_[i].widget;
        layout_->removeWidget(widget);
        widget->hide();
        // Deletion waits for the event loop, because an update can be set off by a click inside
        // this very row. Hiding it first takes it off the screen at once.
        widget->deleteLater();
    }
    entries_ = std::move(next);
    waiting_ = waiting;
    return true;
}

// Makes the widget for one item as a child of content_, without adding it to the layout or showing
// it; placeWidgets() does both. Whatever it reads from the actions to choose a widget must also be
// in listItemState(), or a change would leave the old widget in place.
QWidget* ChatMessageList::buildItem(const ChatListItem& item, const ChatListActions& actions) {
    const ChatScope& scope = ChatScope::of(this);
    const ChatTheme& theme = scope.theme();
    return std::visit(
        ListItemVisitor{
            [&](const LoadEarlierItem&) -> QWidget* {
                if (actions.loadingEarlier) {
                    return listCentred(new ui_kit::CircularSpinner(18, 2, theme.progress, content_),
                                       content_);
                }
                auto* button = new QPushButton(
                    scope.text(QStringLiteral("parlo_load_earlier_messages")), content_);
                button->setObjectName(QStringLiteral("loadEarlierButton"));
                button->setFlat(true);
                button->setStyleSheet(QStringLiteral("color: %1; border: none;")
                                          .arg(theme.highlightOrAccent().name()));
                // The callback is copied because the button outlives this call and the actions
                // passed to it.
                const auto action = actions.onLoadEarlier;
                connect(button, &QPushButton::clicked, button, [action] {
                    if (action) action();
                });
                return listCentred(button, content_);
            },
            [&](const DaySeparatorItem& separator) -> QWidget* {
                auto* chip = new ChatChip(separator.label, std::nullopt, content_);
                chip->setObjectName(QStringLiteral("daySeparator"));
                return chip;
            },
            [&](const AgentJoinedItem& joined) -> QWidget* {
                auto* chip = new ChatChip(joined.noticeText, QColor(0x26A69A), content_);
                chip->setObjectName(QStringLiteral("agentJoined"));
                return chip;
            },
            [&](const SessionEndItem& end) -> QWidget* {
                return new SessionEndRow(end.marker, end.showNewSession, end.dayLabel, content_);
            },
            [&](const SessionGap& gap) -> QWidget* {
                auto* box = new QWidget(content_);
                box->setObjectName(QStringLiteral("sessionGap"));
                auto* row = new QHBoxLayout(box);
                row->setContentsMargins(0, 0, 0, 0);
                row->addWidget(listRule(chatColorAt(theme.text, 0.2), box), 1);
                if (actions.loadingSessionId == gap.firstSessionId) {
                    row->addWidget(new ui_kit::CircularSpinner(18, 2, theme.progress, box));
                } else {
                    auto* button = new QPushButton(
                        scope.text(QStringLiteral("parlo_load_next_session"),
                                   {{QStringLiteral("count"), QString::number(gap.count)}}),
                        box);
                    button->setObjectName(QStringLiteral("sessionGapButton"));
                    button->setStyleSheet(QStringLiteral("color: %1; border: 1px solid %1; "
                                                         "border-radius: 12px; padding: 4px 12px;")
                                              .arg(theme.highlightOrAccent().name()));
                    const auto action = actions.onGap;
                    connect(button, &QPushButton::clicked, button, [action, gap] {
                        if (action) action(gap);
                    });
                    row->addWidget(button);
                }
                row->addWidget(listRule(chatColorAt(theme.text, 0.2), box), 1);
                return box;
            },
            [&](const MessageView& view) -> QWidget* {
                MessageRow::Actions rowActions;
                // Retry is offered only on a failed message. The lambda keeps the id by value,
                // since the entry may be replaced before the click.
                if (view.status == MessageStatus::Failed && actions.onRetry) {
                    const auto retry = actions.onRetry;
                    const QString id = view.id;
                    rowActions.onRetry = [retry, id] { retry(id); };
                }
                // Ended sessions and deleted messages get no reply action. The lambda holds a copy
                // of the message as it was when the row was built.
                if (!actions.sessionEnded && !view.deleted && actions.onReply) {
                    const auto reply = actions.onReply;
                    rowActions.onReply = [reply, view] { reply(view); };
                }
                rowActions.onQuoteTap = actions.onQuoteTap;
                auto* row =
                    new MessageRow(view, rowActions, actions.highlightedId == view.id, content_);
                if (actions.keyFor) actions.keyFor(view.id)->row = row;
                return row;
            },
            [&](const WaitingItem&) -> QWidget* {
                // The label stays unset for an author type other than these two, or for none.
                std::optional<QString> label;
                if (actions.lastSupportAuthorType == QLatin1String("ai"))
                    label = scope.text(QStringLiteral("parlo_ai"));
                else if (actions.lastSupportAuthorType == QLatin1String("agent"))
                    label = scope.text(QStringLiteral("parlo_agent"));
                return new TypingIndicator(label, content_);
            },
        },
        item);
}

int ChatMessageList::maxScrollExtent() const { return verticalScrollBar()->maximum(); }

int ChatMessageList::scrollOffset() const { return verticalScrollBar()->value(); }

// A value beyond the range stops at its end: 900 with a maximum of 600 gives 600. A real change
// also runs the handler that makes older rows.
void ChatMessageList::jumpTo(int offset) { verticalScrollBar()->setValue(offset); }

// Accepts rows up to one viewport height outside the visible part: at offset 1000 with a height of
// 600 the range is 400 to 2200. Null, hidden or foreign rows give false.
bool ChatMessageList::isLaidOut(const MessageRow* row) const {
    if (!row || row->parentWidget() != content_ || row->isHidden()) return false;
    const int top = scrollOffset() - viewport()->height();
    const int bottom = scrollOffset() + 2 * viewport()->height();
    const QRect geometry = row->geometry();
    return geometry.bottom() >= top && geometry.top() <= bottom;
}

}  // namespace kestro::support_chat
