/*
 * Builds the list of chat text keys, each with the names of its placeholders, once and hands out a
 * shared reference to it. Most entries come from a fixed table; the month names are appended
 * through the same two key functions that are open to callers, so the list and a lookup spell them
 * alike.
 */
#include "app/support_chat/chat_text_keys.h"

namespace kestro::support_chat {

namespace {

constexpr int kChatMonths = 12;

QList<ChatTextKey> makeChatTextKeys() {
    // Shared by the long and the short date. chatText skips a value whose placeholder the text
    // lacks, so a translation may use just some of these four, such as the month's number or its
    // name.
    const QStringList date = {QStringLiteral("year"), QStringLiteral("month"),
                              QStringLiteral("monthName"), QStringLiteral("day")};
    // Placeholder names must match the texts letter for letter: chatText adds the braces itself,
    // so `limit` here stands for "{{limit}}" there, and one spelt otherwise would stay visible on
    // screen. An empty list means the text is shown as it is.
    QList<ChatTextKey> keys = {
        {QStringLiteral("parlo_header_title"), {}},
        {QStringLiteral("parlo_header_title_agent"), {}},
        {QStringLiteral("parlo_online_now"), {}},
        {QStringLiteral("parlo_connected_to_agent"), {}},
        {QStringLiteral("parlo_ai_controls_chat"), {}},
        {QStringLiteral("parlo_session_ended"), {}},
        {QStringLiteral("parlo_end_session"), {}},
        {QStringLiteral("parlo_reconnecting"), {}},
        {QStringLiteral("parlo_retry_btn"), {}},
        {QStringLiteral("parlo_support_btn"), {}},
        {QStringLiteral("parlo_unreachable"), {}},
        {QStringLiteral("parlo_error_blocked_msg"), {}},
        {QStringLiteral("parlo_error_inactive_msg"), {}},
        {QStringLiteral("parlo_unexpected_error"), {}},
        {QStringLiteral("parlo_new_session"), {}},
        {QStringLiteral("parlo_session_closed_by"), {QStringLiteral("by")}},
        {QStringLiteral("parlo_unknown"), {}},
        {QStringLiteral("parlo_agent"), {}},
        {QStringLiteral("parlo_ai"), {}},
        {QStringLiteral("parlo_customer"), {}},
        {QStringLiteral("parlo_you"), {}},
        {QStringLiteral("parlo_agent_joined"), {}},
        {QStringLiteral("parlo_today"), {}},
        {QStringLiteral("parlo_yesterday"), {}},
        {QStringLiteral("parlo_date"), date},
        {QStringLiteral("parlo_date_short"), date},
        {QStringLiteral("parlo_am"), {}},
        {QStringLiteral("parlo_pm"), {}},
        {QStringLiteral("parlo_edited"), {}},
        {QStringLiteral("parlo_send_message_retry"), {}},
        {QStringLiteral("parlo_message_deleted"), {}},
        {QStringLiteral("parlo_quote_attachment"), {}},
        {QStringLiteral("parlo_replying_to"), {QStringLiteral("name")}},
        {QStringLiteral("parlo_quote_from"), {QStringLiteral("date")}},
        {QStringLiteral("parlo_quote_unavailable_msg"), {}},
        {QStringLiteral("parlo_quote_jump_failed_msg"), {}},
        {QStringLiteral("parlo_quote_deleted_error_msg"), {}},
        {QStringLiteral("parlo_load_earlier_messages"), {}},
        {QStringLiteral("parlo_load_next_session"), {QStringLiteral("count")}},
        {QStringLiteral("parlo_input_hint"), {}},
        {QStringLiteral("parlo_attachment_gallery"), {}},
        {QStringLiteral("parlo_attachment_video"), {}},
        {QStringLiteral("parlo_attachment_document"), {}},
        {QStringLiteral("parlo_attachment_limit_reached"), {QStringLiteral("limit")}},
        {QStringLiteral("parlo_attachment_too_large"), {QStringLiteral("limit")}},
        {QStringLiteral("parlo_copy_selection_btn"), {}},
        {QStringLiteral("parlo_copy_all_btn"), {}},
        {QStringLiteral("parlo_reply_btn"), {}},
        {QStringLiteral("parlo_message_copied"), {}},
        {QStringLiteral("parlo_video_loading_fail"), {}},
    };
    // Counts from 1, as QDate::month() does. The first pass appends "parlo_month_1" and
    // "parlo_month_short_1", and the twelve passes add 24 entries in all.
    for (int month = 1; month <= kChatMonths; ++month) {
        keys.append({chatMonthKey(month), {}});
        keys.append({chatShortMonthKey(month), {}});
    }
    return keys;
}

}  // namespace

// The local static is built on the first call, which C++ makes safe across threads, and the
// reference stays good until the program ends.
const QList<ChatTextKey>& chatTextKeys() {
    static const QList<ChatTextKey> keys = makeChatTextKeys();
    return keys;
}

// The number is neither padded nor checked: 3 gives "parlo_month_3", while 0 gives
// "parlo_month_0", a key outside the list, for which chatText shows the key itself if the texts
// lack it.
QString chatMonthKey(int month) { return QStringLiteral("parlo_month_%1").arg(month); }

QString chatShortMonthKey(int month) { return QStringLiteral("parlo_month_short_%1").arg(month); }

}  // namespace kestro::support_chat
