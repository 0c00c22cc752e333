/*
 * Checks how chat messages become list rows, and the text, icon, send and menu helpers used around
 * them. The list tests build short message views, pass them with a fixed clock to the row builder,
 * and compare the rows as a list of short words, so a failure shows the whole order at once. Most
 * other tests walk a table of inputs and expected results. The expectations are non-fatal, so one
 * bad case does not hide the ones after it.
 */
#include "app/support_chat/chat_list_items.h"

#include "app/support_chat/chat_formatters.h"
#include "app/support_chat/message_menu_items.h"
#include "app/support_chat/pending_attachment.h"

#include <gtest/gtest.h>

namespace kestro::support_chat {
namespace {

// A fixed clock in a fixed zone: 10:00 on 2 January 2025 in UTC+8.
const QTimeZone kListZone(8 * 3600);
// Must stay below the zone it uses: globals in one file are initialised in the order they are
// written.
const QDateTime kListNow(QDate(2025, 1, 2), QTime(10, 0), kListZone);

// Long and short month names differ on purpose, Month3 against M3, so an expected text shows which
// date template was filled in.
ChatStrings listStrings() {
    ChatStrings strings{{"parlo_today", "Today"},
                        {"parlo_yesterday", "Yesterday"},
                        {"parlo_date", "{{monthName}} {{day}}, {{year}}"},
                        {"parlo_date_short", "{{monthName}} {{day}}"},
                        {"parlo_agent_joined", "An agent joined"},
                        {"parlo_am", "AM"},
                        {"parlo_pm", "PM"},
                        {"parlo_copy_selection_btn", "Copy selection"},
                        {"parlo_copy_all_btn", "Copy all"},
                        {"parlo_reply_btn", "Reply"}};
    // Months are numbered from 1, as QDate counts them.
    for (int month = 1; month <= 12; ++month) {
        strings.insert(QStringLiteral("parlo_month_%1").arg(month),
                       QStringLiteral("Month%1").arg(month));
        strings.insert(QStringLiteral("parlo_month_short_%1").arg(month),
                       QStringLiteral("M%1").arg(month));
    }
    return strings;
}

MessageView listView(int id, QDateTime at, std::optional<qint64> session,
                     std::optional<QString> author, MessageStatus status = MessageStatus::Sent) {
    MessageView view;
    view.id = QString::number(id);
    view.createdAt = at;
    view.sessionId = session;
    view.authorType = author;
    // An empty author equals neither word, so such a view counts as not from support, just like
    // one from the customer.
    view.isSupport = author == QLatin1String("agent") || author == QLatin1String("ai");
    view.status = status;
    return view;
}

// Each item as a short word: L load, D:<label>, J joined, E<session>[+new][@label], G<first>,
// M<id>, W waiting.
QStringList listShape(const QList<ChatListItem>& items) {
    // An item holds exactly one alternative, so at most one of the tests below matches and each
    // item adds at most one word.
    QStringList shape;
    for (const auto& item : items) {
        if (std::holds_alternative<LoadEarlierItem>(item)) shape << "L";
        if (const auto* day = std::get_if<DaySeparatorItem>(&item)) shape << "D:" + day->label;
        if (std::holds_alternative<AgentJoinedItem>(item)) shape << "J";
        if (const auto* end = std::get_if<SessionEndItem>(&item)) {
            // The label is substituted last, so a percent sign in it cannot be taken for a later
            // placeholder. Session 1 with a label and no button gives E1@Today.
            shape << QStringLiteral("E%1%2%3")
                         .arg(end->marker.sessionId)
                         .arg(end->showNewSession ? "+new" : "")
                         .arg(end->dayLabel ? "@" + *end->dayLabel : QString());
        }
        if (const auto* gap = std::get_if<SessionGap>(&item))
            shape << QStringLiteral("G%1").arg(gap->firstSessionId);
        if (const auto* view = std::get_if<MessageView>(&item)) shape << "M" + view->id;
        if (std::holds_alternative<WaitingItem>(item)) shape << "W";
    }
    return shape;
}

const QString kAgent = QStringLiteral("agent");
const QString kAi = QStringLiteral("ai");

TEST(ChatListItems, BuildsEveryItemKindInOrder) {
    // That is 09:00 on 2 January, while yesterday below is 10:00 on 1 January, so both stay clear
    // of midnight in the list's zone.
    const QDateTime today = kListNow.addSecs(-3600);
    const QDateTime yesterday = kListNow.addDays(-1);
    struct Case {
        const char* name;
        ChatListInputs inputs;
        QStringList shape;
    };
    // Inputs are given in order: views, whether the session has ended, gaps keyed by the session
    // that follows them, end markers, and whether earlier messages can be loaded. In the ended
    // case, session 1 closes at 10:01 on the day of its message, so E1 has no day label. In the
    // gap case it closes at 08:59 on the next day, so the marker reads E1@Today, and the D:Today
    // separator still comes before M2.
    const std::vector<Case> cases = {
        {"nothing but the load-earlier item", {{}, false, {}, {}, true}, {"L"}},
        {"views without sessions: a joined notice for the first agent",
         {{listView(1, today, {}, {}), listView(2, today, {}, kAgent)}},
         {"D:Today", "M1", "J", "M2"}},
        {"the customer first, an agent answers: the notice opens the session",
         {{listView(1, today, 5, QStringLiteral("customer")), listView(2, today, 5, kAgent)}},
         {"D:Today", "J", "M1", "M2"}},
        {"ai first: no opening notice, one before the first agent after it",
         {{listView(1, today, 5, QStringLiteral("customer")), listView(2, today, 5, kAi),
           listView(3, today, 5, kAgent)}},
         {"D:Today", "M1", "M2", "J", "M3"}},
        {"agent, ai, agent: notices before the first and the third",
         {{listView(1, today, 5, kAgent), listView(2, today, 5, kAi),
           listView(3, today, 5, kAgent)}},
         {"D:Today", "J", "M1", "M2", "J", "M3"}},
        {"an earlier-dated view adds no separator",
         {{listView(1, today, {}, kAi), listView(2, yesterday, {}, kAi)}},
         {"D:Today", "M1", "M2"}},
        {"ended sessions: the divider, then the trailing marker without it",
         {{listView(1, yesterday, 1, kAi), listView(2, today, 2, kAi)},
          true,
          {},
          {{1, yesterday.addSecs(60), kAgent}, {2, today.addSecs(60), kAgent}}},
         {"D:Yesterday", "M1", "E1+new", "D:Today", "M2", "E2"}},
        {"a gap before the next session: no divider, the gap follows",
         {{listView(1, yesterday, 1, kAi), listView(2, today, 4, kAi)},
          true,
          {{4, SessionGap{2, 2}}},
          {{1, today.addSecs(-60), kAgent}}},
         {"D:Yesterday", "M1", "E1@Today", "G2", "D:Today", "M2"}},
    };
    // Every case uses the same clock, so Today and Yesterday mean the same dates throughout.
    for (const auto& c : cases)
        EXPECT_EQ(listShape(buildMessageItems(c.inputs, listStrings(), kListNow)), c.shape)
            << c.name;
}

// The limit is exclusive: a customer message 29 seconds old still shows the waiting row, one 30
// seconds old does not. The later cases use an age of 1 second, so only the status or the ended
// session can be what removes the row.
TEST(ChatListItems, WaitsForAnAnswerOnlyWithin30Seconds) {
    struct Case {
        const char* name;
        qint64 age;
        MessageStatus status;
        bool ended;
        bool waiting;
    };
    const std::vector<Case> cases = {{"29 s, sent", 29, MessageStatus::Sent, false, true},
                                     {"30 s", 30, MessageStatus::Sent, false, false},
                                     {"sending", 1, MessageStatus::Sending, false, false},
                                     {"failed", 1, MessageStatus::Failed, false, false},
                                     {"session ended", 1, MessageStatus::Sent, true, false}};
    for (const auto& c : cases) {
        ChatListInputs inputs{
            {listView(1, kListNow.addSecs(-c.age), 3, QStringLiteral("customer"), c.status)},
            c.ended};
        const auto items = buildMessageItems(inputs, listStrings(), kListNow);
        // Looking at the last item is enough because the waiting row belongs after the newest
        // message. Each case has one view, so the list is not empty.
        EXPECT_EQ(std::holds_alternative<WaitingItem>(items.last()), c.waiting) << c.name;
    }
    // Five seconds is well within the limit, so here it is the agent as author that rules the
    // waiting row out.
    ChatListInputs answered{{listView(1, kListNow.addSecs(-5), 3, kAgent)}};
    EXPECT_FALSE(std::holds_alternative<WaitingItem>(
        buildMessageItems(answered, listStrings(), kListNow).last()));
}

TEST(ChatListItems, DayLabelsAroundTheNewYear) {
    const QDateTime newYear(QDate(2025, 1, 1), QTime(9, 0), kListZone);
    const auto strings = listStrings();
    EXPECT_EQ(chatDayLabel(newYear, strings, newYear.addSecs(3600)), "Today");
    // Ten hours before 09:00 is 23:00 on 31 December. Less than a day has passed, yet the label is
    // Yesterday, because calendar dates are compared and not elapsed time.
    EXPECT_EQ(chatDayLabel(newYear.addSecs(-10 * 3600), strings, newYear), "Yesterday");
    EXPECT_EQ(chatDayLabel(newYear.addDays(-2), strings, newYear), "Month12 30, 2024");
    // The same 31 December seen from 2 January is two dates back, so the label becomes a full date
    // with its year.
    EXPECT_EQ(chatDayLabel(newYear.addDays(-1), strings, newYear.addDays(1)), "Month12 31, 2024");
    // The date and the clock are both in 2025, so the short template without a year is used.
    EXPECT_EQ(
        formatChatDate(QDateTime(QDate(2025, 3, 7), QTime(1, 0), kListZone), strings, newYear),
        "M3 7");
}

TEST(ChatFormatters, ClockTimesSizesAndIcons) {
    const auto strings = listStrings();
    // Hours 0 and 12 both print as 12, and only AM or PM tells them apart. Minutes are padded to
    // two digits but hours are not: 13:07 gives 1:07 PM.
    const std::vector<std::pair<QTime, QString>> times = {
        {{0, 0}, "12:00 AM"},  {{0, 5}, "12:05 AM"}, {{11, 59}, "11:59 AM"},
        {{12, 0}, "12:00 PM"}, {{13, 7}, "1:07 PM"}, {{23, 9}, "11:09 PM"}};
    for (const auto& [time, text] : times)
        EXPECT_EQ(formatChatTime(QDateTime(QDate(2025, 1, 2), time), strings), text)
            << text.toStdString();

    // An unknown size gives empty text, while a known size of zero gives 0 B. The unit is chosen
    // before rounding: 1048575 bytes is just under 1024 KB, so it prints as 1024.0 KB and not 1.0
    // MB. MB is the largest unit, so 5 GB reads 5120.0 MB. The qint64 cast comes first because the
    // product does not fit in 32 bits.
    const std::vector<std::pair<std::optional<qint64>, QString>> sizes = {
        {std::nullopt, ""},  {0, "0 B"},
        {1023, "1023 B"},    {1024, "1.0 KB"},
        {1536, "1.5 KB"},    {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"}, {qint64(5) * 1024 * 1024 * 1024, "5120.0 MB"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(formatFileSize(bytes), text) << text.toStdString();

    // Upper-case extensions must still find their icon, whichever of the two calls folds the case.
    EXPECT_EQ(fileTypeIcon(fileNameExtension("Report.PDF")), FileTypeIcon::Pdf);
    EXPECT_EQ(fileNameExtension("archive.tar.gz"), "gz");
    EXPECT_EQ(fileTypeIcon("gz"), FileTypeIcon::Generic);
    // A leading dot marks a hidden file and does not start an extension.
    EXPECT_EQ(fileNameExtension(".profile"), "");
    EXPECT_EQ(fileTypeIcon("csv"), FileTypeIcon::Table);
    EXPECT_EQ(fileTypeIcon("rar"), FileTypeIcon::Archive);
    EXPECT_EQ(fileTypeIcon(""), FileTypeIcon::Generic);
}

TEST(ChatFormatters, TypingDotsRiseForHalfTheirCycle) {
    // The second argument delays a dot within the cycle. A phase of 0.25 lifts it by 0.5, and a
    // phase past one half leaves it at rest.
    EXPECT_DOUBLE_EQ(typingDotLift(0.25, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(typingDotLift(0.6, 0.0), 0.0);
    EXPECT_DOUBLE_EQ(typingDotLift(0.1, 0.3), 0.0);  // wrapped to 0.8
    // The phase is 0.4 minus 0.3, which binary floating point cannot hold exactly, hence the
    // tolerance.
    EXPECT_NEAR(typingDotLift(0.4, 0.3), 0.2, 1e-9);
}

TEST(ChatComposerRules, CanSendExtensionsAndTypes) {
    // Whitespace alone cannot be sent, but one pending attachment is enough to send even with
    // blank text.
    const std::vector<std::tuple<QString, int, bool>> sends = {
        {"", 0, false}, {"   ", 0, false}, {"   ", 1, true}, {" hi ", 0, true}, {"\n\t", 0, false}};
    for (const auto& [text, pending, can] : sends)
        EXPECT_EQ(composerCanSend(text, pending), can) << text.toStdString() << pending;

    // The extension comes back in lower case, so photo.JPG is recognised as an image. A
    // spreadsheet is a plain file here, although the icon lookup has a table kind of its own.
    const std::vector<std::tuple<QString, QString, AttachmentType>> paths = {
        {"/a/b/photo.JPG", "jpg", AttachmentType::Image},
        {"/a/b.c/readme", "c/readme", AttachmentType::File},
        {"/a/b/noext", "", AttachmentType::File},
        {"/v/clip.webm", "webm", AttachmentType::Video},
        {"/d/sheet.xlsx", "xlsx", AttachmentType::File}};
    for (const auto& [path, extension, type] : paths) {
        EXPECT_EQ(attachmentExtension(path), extension) << path.toStdString();
        // The type is looked up from the computed extension, so this checks the two steps as the
        // composer chains them.
        EXPECT_EQ(attachmentTypeForExtension(attachmentExtension(path)), type)
            << path.toStdString();
    }
}

TEST(MessageMenuItems, OffersWhatAppliesInOrderAndClosesFirst) {
    const auto strings = listStrings();
    QStringList log;
    // The callbacks write to one shared log, so the order of calls can be checked as well as the
    // calls themselves.
    const auto copySelection = [&](QString text) { log << "selection:" + text; };
    const auto copyAll = [&] { log << "all"; };
    const auto reply = [&] { log << "reply"; };
    const auto close = [&] { log << "close"; };
    const auto labels = [](const QList<MessageMenuItem>& items) {
        QStringList out;
        for (const auto& item : items) out << item.label;
        return out;
    };
    // An empty selection drops its item even though the callback is given.
    EXPECT_EQ(labels(messageMenuItems(strings, "", copySelection, copyAll, reply, close)),
              (QStringList{"Copy all", "Reply"}));
    const auto all = messageMenuItems(strings, "abc", copySelection, copyAll, reply, close);
    EXPECT_EQ(labels(all), (QStringList{"Copy selection", "Copy all", "Reply"}));
    // An empty callback drops its item too, so callers leave out an action by passing none.
    EXPECT_EQ(labels(messageMenuItems(strings, "abc", copySelection, {}, {}, close)),
              (QStringList{"Copy selection"}));
    EXPECT_TRUE(messageMenuItems(strings, "", copySelection, {}, {}, close).isEmpty());
    // Positions 0 and 2 are Copy selection and Reply, as the labels above show. Each action closes
    // the menu before it runs its callback, and the selected text is the one given when the items
    // were built.
    all[0].action();
    all[2].action();
    EXPECT_EQ(log, (QStringList{"close", "selection:abc", "close", "reply"}));
}

}  // namespace
}  // namespace kestro::support_chat
