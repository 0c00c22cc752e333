/*
 * Turns the flat list of message views into the rows of the chat list, adding day separators,
 * agent notices, session ends, gaps and the waiting dots. One pass over the views, in the order
 * given, carries a small walk state that says which day, session and support author came before.
 * Markers and each session's first support author are indexed beforehand, because some rows depend
 * on messages further down. The day labels and the waiting row are computed from the `now` passed
 * in, so the same inputs give the same rows.
 */
#include "app/support_chat/chat_list_items.h"

#include "app/support_chat/chat_controller.h"

#include <QHash>

namespace kestro::support_chat {

namespace {

const QString kListItemsAgent = QStringLiteral("agent");

// What the pass remembers from the views above the current one. The session start flag stays true
// until the agent notice for the session has been decided.
struct ListWalk {
    std::optional<QDate> currentDay;
    std::optional<qint64> prevSession;
    bool sessionStart = true;
    std::optional<QString> lastSupportType;
};

std::optional<QString> listEndDayLabel(const std::optional<QDateTime>& end, const ListWalk& walk,
                                       const ChatStrings& strings, const QDateTime& now) {
    if (!end) return std::nullopt;
    // An end on the day already shown, or before it, needs no label; only a later day gets one.
    if (walk.currentDay && end->date() <= *walk.currentDay) return std::nullopt;
    return chatDayLabel(*end, strings, now);
}

bool listIsWaiting(const ChatListInputs& inputs, const QDateTime& now) {
    if (inputs.sessionEnded || inputs.views.isEmpty()) return false;
    const MessageView& last = inputs.views.last();
    // Only a customer message with status Sent can wait; a support message at the end means there
    // is nothing to wait for.
    if (last.isSupport || last.status != MessageStatus::Sent) return false;
    // 29 seconds still waits, 30 does not.
    return last.createdAt.secsTo(now) < kChatWaitingSeconds;
}

}  // namespace

QList<ChatListItem> buildMessageItems(const ChatListInputs& inputs, const ChatStrings& strings,
                                      const QDateTime& now) {
    QHash<qint64, SessionMarker> markerBySession;
    // Inserting replaces, so if a session has two markers the later one counts.
    for (const auto& marker : inputs.markers) markerBySession.insert(marker.sessionId, marker);
    QHash<qint64, QString> firstSupportType;
    for (const auto& view : inputs.views) {
        // Support views without an author type or session are passed over, so the first typed one
        // decides.
        if (!view.isSupport || !view.authorType || !view.sessionId) continue;
        if (!firstSupportType.contains(*view.sessionId))
            firstSupportType.insert(*view.sessionId, *view.authorType);
    }
    const QString joinedText = chatText(strings, QStringLiteral("parlo_agent_joined"));

    QList<ChatListItem> items;
    if (inputs.hasEarlierMessages) items.append(LoadEarlierItem{});
    ListWalk walk;
    for (const auto& view : inputs.views) {
        const std::optional<qint64> session = view.sessionId;
        // A view without a session never counts as a change, since the previous session is kept
        // across it.
        if (session && walk.prevSession && *session != *walk.prevSession) {
            const auto marker = markerBySession.constFind(*walk.prevSession);
            if (marker != markerBySession.constEnd()) {
                // The new-session flag is set only when no gap is held for the session that
                // follows. Going from session 7 to 8 with a gap for 8, the end row of 7 has it off
                // and the gap row comes next.
                items.append(SessionEndItem{*marker, !inputs.sessionGaps.contains(*session),
                                            listEndDayLabel(marker->endedAt, walk, strings, now)});
            }
            walk.sessionStart = true;
            walk.lastSupportType.reset();
        }
        // Also true for the very first session, when there is no previous one, so a gap can stand
        // at the top.
        if (session && session != walk.prevSession && inputs.sessionGaps.contains(*session))
            items.append(inputs.sessionGaps.value(*session));
        const QDate day = view.createdAt.date();
        // Days only move forward: a view dated earlier than the current day adds no separator.
        if (!walk.currentDay || day > *walk.currentDay) {
            items.append(DaySeparatorItem{chatDayLabel(view.createdAt, strings, now)});
            walk.currentDay = day;
        }
        if (walk.sessionStart && !view.isSupport && session) {
            // When the customer opens the session, the notice goes above that message if the first
            // typed support author is an agent. Clearing the flag afterwards keeps the agent's own
            // first message from repeating it.
            if (firstSupportType.value(*session) == kListItemsAgent)
                items.append(AgentJoinedItem{joinedText});
            walk.sessionStart = false;
        }
        if (view.isSupport && view.authorType) {
            const QString& type = *view.authorType;
            if (!walk.lastSupportType) {
                // Reached with the flag still set only if no customer message of the session came
                // first.
                if (walk.sessionStart && type == kListItemsAgent)
                    items.append(AgentJoinedItem{joinedText});
                walk.sessionStart = false;
            } else if (*walk.lastSupportType != kListItemsAgent && type == kListItemsAgent) {
                // Another support type handing over to an agent: the notice stands directly above
                // the agent's first message.
                items.append(AgentJoinedItem{joinedText});
            }
        }
        // Set after the comparisons above, which need the earlier value. Customer views leave it
        // alone, so agent, customer, agent gives no second notice.
        if (view.isSupport) walk.lastSupportType = view.authorType;
        items.append(view);
        if (session) walk.prevSession = session;
    }
    // The loop closes a session only when the next one begins, so the last session's end is added
    // here, without a new session to show.
    if (!inputs.views.isEmpty() && inputs.views.last().sessionId && walk.prevSession) {
        const auto marker = markerBySession.constFind(*walk.prevSession);
        if (marker != markerBySession.constEnd())
            items.append(SessionEndItem{*marker, false,
                                        listEndDayLabel(marker->endedAt, walk, strings, now)});
    }
    if (listIsWaiting(inputs, now)) items.append(WaitingItem{});
    return items;
}

QList<ChatListItem> currentListItems(const ChatController& controller, const ChatStrings& strings) {
    // Filled by position, so the order must match the fields of ChatListInputs.
    ChatListInputs inputs{controller.messageViews(), controller.sessionEnded(),
                          controller.sessionGaps(), controller.sessionMarkerList(),
                          controller.hasEarlierMessages()};
    return buildMessageItems(inputs, strings, QDateTime::currentDateTime());
}

QString chatDayLabel(const QDateTime& time, const ChatStrings& strings, const QDateTime& now) {
    const QDate day = time.date();
    const QDate today = now.date();
    if (day == today) return chatText(strings, QStringLiteral("parlo_today"));
    // Calendar days, not 24 hours: a message from 23:59 is yesterday's one minute later.
    if (day == today.addDays(-1)) return chatText(strings, QStringLiteral("parlo_yesterday"));
    return formatChatDate(time, strings, now);
}

QString formatChatDate(const QDateTime& time, const ChatStrings& strings, const QDateTime& now) {
    const QDate date = time.date();
    const bool sameYear = date.year() == now.date().year();
    const QString month = QString::number(date.month());
    // Month 3 looks up "parlo_month_short_3" in the current year and "parlo_month_3" in others.
    const QString monthName = chatText(
        strings,
        (sameYear ? QStringLiteral("parlo_month_short_") : QStringLiteral("parlo_month_")) + month);
    return chatText(strings,
                    sameYear ? QStringLiteral("parlo_date_short") : QStringLiteral("parlo_date"),
                    {{QStringLiteral("year"), QString::number(date.year())},
                     {QStringLiteral("month"), month},
                     {QStringLiteral("monthName"), monthName},
                     {QStringLiteral("day"), QString::number(date.day())}});
}

}  // namespace kestro::support_chat
