/*
 * Checks how chat JSON is read into records and how messages are written back. The readers return
 * either a value or a ChatError, and the tests look at its kind and, where it matters, the start
 * of its text. Many cases take a small good answer, change or remove one member on a copy and read
 * it again, so that a failure points at that member. Tests that compare clock times hold a
 * ShanghaiTime for their whole body, because dates are kept and written as local time. The closing
 * tests pin fixed texts, wire values and size limits.
 */
#include "app/support_chat/chat_connect_result.h"
#include "app/support_chat/chat_date_time.h"
#include "app/support_chat/chat_enums.h"
#include "app/support_chat/chat_message.h"
#include "app/support_chat/chat_poll_result.h"
#include "app/support_chat/chat_session.h"

#include <QTimeZone>

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace kestro::support_chat {
namespace {

using core::Json;

// Local time is Shanghai's (UTC+8, no daylight saving) for the length of a test, so that
// conversions to local time show.
class ShanghaiTime {
public:
    // qgetenv gives an empty result both for a variable that is unset and for one set to nothing,
    // so had_ keeps the difference for the destructor. Both are read in the initialiser list,
    // before the body overwrites TZ.
    ShanghaiTime() : previous_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", "Asia/Shanghai");
        // The C library may go on using the zone it read earlier until tzset() makes it look at TZ
        // again, so the call has to follow each change of the variable.
        tzset();
    }
    // Puts the zone back at the end of the scope, also when a failed ASSERT returns from the test
    // early. The environment belongs to the whole process, so a zone left behind would shift the
    // local times of later tests.
    ~ShanghaiTime() {
        if (had_) {
            qputenv("TZ", previous_);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

private:
    QByteArray previous_;
    bool had_;
};

// The smallest message that reads, with the members of extra laid over it. An override keeps the
// member's place in the object: message({{"id", 7.0}}) still begins with id and then chat_id,
// which the expected error texts rely on. A member can be replaced or added this way but not
// removed, so cases that lack one build their JSON by hand.
Json message(Json extra = Json::object()) {
    Json base{{"id", 11}, {"chat_id", 2}, {"created_at", "2024-05-01T08:30:00Z"}};
    for (auto& [key, value] : extra.items()) base[key] = value;
    return base;
}

// The kind of error depends on the member. A missing or mistyped id, chat_id or created_at makes
// the whole message malformed (Parse), a date given as text that is no date is Format, and an
// optional member of the wrong type is Type. Null counts as absent for content and attachments,
// and a reply_to that is not an object is passed over.
TEST(ChatRecords, MessageReaderTakesWhatIdentifiesAndToleratesTheRest) {
    ShanghaiTime zone;
    struct Case {
        const char* name;
        Json json;
        std::optional<ChatErrorKind> failure;  // none: it reads
        const char* prefix = "";               // of the error's text
    };
    // A whole number written with a fraction, such as 7.0, is not accepted as an id. In the
    // attachment and reply preview cases the error names the inner record that failed, not the
    // message around it.
    const std::vector<Case> cases = {
        {"minimal", message(), {}},
        {"id 7.0", message({{"id", 7.0}}), ChatErrorKind::Parse,
         R"(ParseException: Malformed message JSON: {"id":7.0,"chat_id":2,)"},
        {"id as text", message({{"id", "7"}}), ChatErrorKind::Parse,
         "ParseException: Malformed message JSON: "},
        {"chat_id missing", Json{{"id", 1}, {"created_at", "2024-05-01T08:30:00Z"}},
         ChatErrorKind::Parse, "ParseException: Malformed message JSON: "},
        {"created_at a number", message({{"created_at", 5}}), ChatErrorKind::Parse,
         "ParseException: Malformed message JSON: "},
        {"created_at no date", message({{"created_at", "yesterday"}}), ChatErrorKind::Format,
         "FormatException: "},
        {"author_id 7.0", message({{"author_id", 7.0}}), ChatErrorKind::Type, "TypeError: "},
        {"content a number", message({{"content", 5}}), ChatErrorKind::Type, "TypeError: "},
        {"content null", message({{"content", nullptr}}), {}},
        {"attachments null", message({{"attachments", nullptr}}), {}},
        {"attachments an object", message({{"attachments", Json::object()}}), ChatErrorKind::Type},
        {"a bad attachment", message({{"attachments", Json::array({{{"id", 1}}})}}),
         ChatErrorKind::Parse, R"(ParseException: Malformed attachment JSON: {"id":1})"},
        {"reply_to a text", message({{"reply_to", "x"}, {"reply_to_message_id", 3}}), {}},
        {"reply_to without id", message({{"reply_to", {{"content", "q"}}}}), ChatErrorKind::Parse,
         "ParseException: Malformed reply preview JSON: "},
        {"edited_at no date", message({{"edited_at", "2024-02-30T00:00:00"}}),
         ChatErrorKind::Format},
        {"an event", message({{"event", "edit"}}), {}},
        {"an event of another type", message({{"event", 1}}), ChatErrorKind::Type},
        {"an unknown member", message({{"colour", "red"}}), {}},
        {"not an object", Json::array({1}), ChatErrorKind::Type},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = chatMessageFromJson(c.json);
        if (!c.failure) {
            // The text after << is evaluated only when the assertion fails, so error() is not
            // asked of a message that was read. A failed ASSERT also ends the remaining cases; the
            // trace above tells which one stopped the loop.
            ASSERT_TRUE(read) << read.error().text().toStdString();
            continue;
        }
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, *c.failure) << read.error().text().toStdString();
        EXPECT_TRUE(read.error().text().startsWith(QString::fromUtf8(c.prefix)))
            << read.error().text().toStdString();
    }
}

TEST(ChatRecords, MessageDefaultsAndLenientMembers) {
    ShanghaiTime zone;
    const auto plain = chatMessageFromJson(message({{"attachments", nullptr}}));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->attachments.isEmpty());
    EXPECT_FALSE(plain->sessionId);
    EXPECT_FALSE(plain->content);
    // The Z time is the same instant, read and written back as local time.
    EXPECT_EQ(plain->createdAt,
              QDateTime(QDate(2024, 5, 1), QTime(8, 30), QTimeZone::utc()).toLocalTime());
    // Null members are treated in two ways on writing: content is written as null, while
    // attachments are left out when the list is empty. The time is written without a zone, 08:30
    // UTC plus 8 hours giving 16:30.
    const Json written = chatMessageToJson(*plain);
    EXPECT_EQ(written["created_at"], "2024-05-01T16:30:00.000");
    EXPECT_FALSE(written.contains("attachments"));
    EXPECT_EQ(written["content"], nullptr);

    // The quoted message's preview cannot be read, yet its id is kept, so the message still knows
    // what it replies to.
    const auto quoted =
        chatMessageFromJson(message({{"reply_to", "x"}, {"reply_to_message_id", 3}}));
    ASSERT_TRUE(quoted);
    EXPECT_FALSE(quoted->replyTo);
    EXPECT_EQ(quoted->replyToMessageId, 3);

    // A preview needs no more than its id; the two flags are false when the answer leaves them
    // out.
    const auto preview = chatMessageFromJson(message({{"reply_to", {{"id", 9}}}}));
    ASSERT_TRUE(preview);
    ASSERT_TRUE(preview->replyTo);
    EXPECT_FALSE(preview->replyTo->truncated);
    EXPECT_FALSE(preview->replyTo->hasAttachments);
}

TEST(ChatRecords, DateTimesWithAndWithoutZone) {
    ShanghaiTime zone;
    struct Case {
        const char* text;
        const char* local;  // as written back; empty: not a date-time
    };
    // The offset is taken off first and Shanghai's 8 hours are added: 08:30+02:00 is 06:30 UTC, so
    // 14:30 local, and 08:30-0130 is 10:00 UTC, so 18:00. Digits beyond the milliseconds are cut,
    // .123456 becoming .123. The hour 24, an offset of 25 hours and a trailing newline are each
    // refused, not rolled over or trimmed.
    const Case cases[] = {
        {"2024-05-01T08:30:00Z", "2024-05-01T16:30:00.000"},
        {"2024-05-01T08:30:00.123456Z", "2024-05-01T16:30:00.123"},
        {"2024-05-01T08:30:00+02:00", "2024-05-01T14:30:00.000"},
        {"2024-05-01 08:30:00-0130", "2024-05-01T18:00:00.000"},
        {"2024-05-01T08:30:00", "2024-05-01T08:30:00.000"},  // local already
        {"2024-05-01", "2024-05-01T00:00:00.000"},
        {"2024-13-01T00:00:00Z", ""},
        {"2024-05-01T24:00:00Z", ""},
        {"2024-05-01T08:30:00+25:00", ""},
        {"2024-05-01T08:30:00Z\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseChatDateTime(QString::fromUtf8(c.text));
        if (QByteArray(c.local).isEmpty()) {
            EXPECT_FALSE(parsed);
        } else {
            ASSERT_TRUE(parsed);
            EXPECT_EQ(chatDateTimeText(*parsed), QLatin1String(c.local));
        }
    }
}

// No zone is set here, as no check compares a clock time. A session without is_active counts as
// inactive, and its end members are optional.
TEST(ChatRecords, SessionsAndSessionStatus) {
    const Json session{{"id", 4}, {"created_at", "2024-05-01T08:30:00Z"}};
    const auto inactive = chatSessionFromJson(session);
    ASSERT_TRUE(inactive);
    EXPECT_FALSE(inactive->active);
    EXPECT_FALSE(inactive->endedAt);

    Json ended = session;
    ended["is_active"] = false;
    ended["ended_at"] = "2024-05-01T09:00:00Z";
    ended["ended_by"] = 3;
    ended["ended_by_type"] = "agent";
    ended["welcome_sent"] = true;
    const auto closed = chatSessionFromJson(ended);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->endedByType, QStringLiteral("agent"));
    EXPECT_TRUE(closed->endedAt);

    struct Case {
        const char* name;
        Json json;
        ChatErrorKind kind;
    };
    const std::vector<Case> failures = {
        {"id 4.0", Json{{"id", 4.0}, {"created_at", "2024-05-01"}}, ChatErrorKind::Parse},
        {"no created_at", Json{{"id", 4}}, ChatErrorKind::Parse},
        {"bad created_at", Json{{"id", 4}, {"created_at", "soon"}}, ChatErrorKind::Format},
        {"ended_by a text", Json{{"id", 4}, {"created_at", "2024-05-01"}, {"ended_by", "agent"}},
         ChatErrorKind::Type},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        const auto read = chatSessionFromJson(c.json);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, c.kind);
    }
    // Relies on the "id 4.0" case staying first in the table. The error quotes the JSON as it
    // came, with 4.0 and not 4, so the text shows why the id was refused.
    const auto parseFailure = chatSessionFromJson(failures[0].json);
    EXPECT_EQ(
        parseFailure.error().text(),
        QStringLiteral(
            R"(ParseException: Malformed session JSON: {"id":4.0,"created_at":"2024-05-01"})"));

    // Unlike a session, a status must name its session_id, and is_active must be a real boolean: 1
    // does not stand for true.
    EXPECT_TRUE(chatSessionStatusFromJson({{"is_active", true}, {"session_id", 5}}));
    const auto noSession = chatSessionStatusFromJson({{"is_active", true}});
    ASSERT_FALSE(noSession);
    EXPECT_EQ(noSession.error().kind, ChatErrorKind::Type);
    EXPECT_FALSE(chatSessionStatusFromJson({{"is_active", 1}, {"session_id", 5}}));
}

TEST(ChatRecords, PollIntervalsAndPolicies) {
    using std::chrono::seconds;
    struct Case {
        const char* name;
        Json value;
        std::optional<seconds> want;
    };
    // Numbers lose their fraction (7.9 gives 7), while text has to be a plain whole number, so
    // "7.5" and " 7" give nothing. Zero and negative values give no interval, which keeps a caller
    // from polling without a pause. At the upper end 2147483 s is 2147483000 ms and still fits,
    // 2147484 s is 2147484000 ms and is brought down to 2147483 s. The 4294968 s case is
    // 4294968000 ms, which would wrap to 704 ms in 32 bits.
    const std::vector<Case> cases = {
        {"text 7", "7", seconds(7)},
        {"7.9", 7.9, seconds(7)},
        {"12", 12, seconds(12)},
        {"0", 0, {}},
        {"-3", -3, {}},
        {"-3.5", -3.5, {}},
        {"abc", "abc", {}},
        {"null", nullptr, {}},
        {"true", true, {}},
        {"spaced", " 7", {}},
        {"1e300", 1e300, {}},
        {"list", Json::array({7}), {}},
        {"text 7.5", "7.5", {}},
        {"huge text", "99999999999999999999", {}},
        // Longer than the event loop's timers hold: the longest they do (2147483647 ms).
        {"24.8 days", 2147483, seconds(2147483)},
        {"24.9 days", 2147484, seconds(2147483)},
        {"49.7 days as text", "4294968", seconds(2147483)},
        {"a year as a fraction", 31536000.5, seconds(2147483)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsePollInterval(c.value), c.want);
    }
    // Only an object is a policy. An empty one is still a policy, just without an interval, and
    // that differs from having no policy at all.
    EXPECT_FALSE(chatPolicyFromJson(Json::array()));
    EXPECT_FALSE(chatPolicyFromJson("5"));
    const auto empty = chatPolicyFromJson(Json::object());
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->pollInterval);
}

TEST(ChatRecords, ConnectAnswer) {
    const Json answer{{"chat_id", 3},
                      {"is_new_session", false},
                      {"session_id", 8},
                      {"has_older_sessions", true},
                      {"policy", Json::array()}};
    const auto read = chatConnectResultFromJson(answer);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->chatId, 3);
    EXPECT_EQ(read->sessionId, 8);
    EXPECT_TRUE(read->hasOlderSessions);
    EXPECT_FALSE(read->policy);  // "policy": [] is no policy

    // Each round erases one member from a fresh copy, so exactly one is missing at a time. All
    // four are required, and their absence is a Type error here, where a message or session
    // lacking its id members gives Parse.
    for (const char* member : {"chat_id", "is_new_session", "session_id", "has_older_sessions"}) {
        SCOPED_TRACE(member);
        Json missing = answer;
        missing.erase(member);
        const auto failed = chatConnectResultFromJson(missing);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind, ChatErrorKind::Type);
    }
    // The interval inside the policy goes through the same lenient reading as parsePollInterval,
    // so the text "9" becomes 9 seconds.
    Json withPolicy = answer;
    withPolicy["policy"] = {{"poll_interval", "9"}};
    EXPECT_EQ(chatConnectResultFromJson(withPolicy)->policy, ChatPolicy{std::chrono::seconds(9)});
}

// The row with id 2 has no chat_id and cannot be read. It is left out of messages and its error
// text goes to dropped, while rows 1 and 3 keep their order, so one bad row does not cost the user
// the rest of the poll.
TEST(ChatRecords, PollKeepsGoodRowsAndReportsTheBadOne) {
    const Json answer{
        {"messages",
         Json::array({message({{"id", 1}}), Json{{"id", 2}, {"created_at", "2024-05-01T08:31:00Z"}},
                      message({{"id", 3}})})},
        {"session", {{"is_active", true}, {"session_id", 5}}},
        {"cursor", 3},
        {"policy", {{"poll_interval", 10}}}};
    const auto poll = chatPollResultFromJson(answer);
    ASSERT_TRUE(poll) << poll.error().text().toStdString();
    ASSERT_EQ(poll->messages.size(), 2);
    EXPECT_EQ(poll->messages[0].id, 1);
    EXPECT_EQ(poll->messages[1].id, 3);
    ASSERT_EQ(poll->dropped.size(), 1);
    EXPECT_TRUE(
        poll->dropped[0].startsWith(QLatin1String("ParseException: Malformed message JSON: ")));
    EXPECT_EQ(poll->cursor, 3);
    EXPECT_EQ(poll->session.sessionId, 5);
    EXPECT_EQ(poll->policy, ChatPolicy{std::chrono::seconds(10)});

    // Null in place of the rows is an empty poll, not a failure.
    Json noRows = answer;
    noRows["messages"] = nullptr;
    EXPECT_TRUE(chatPollResultFromJson(noRows)->messages.isEmpty());

    // A row that is not even an object is dropped like any other bad row.
    Json notARow = answer;
    notARow["messages"] = Json::array({7});
    EXPECT_EQ(chatPollResultFromJson(notARow)->dropped.size(), 1);

    // Leniency ends at the rows: without a session, or with a cursor that is not a whole number,
    // the poll fails altogether.
    Json noSession = answer;
    noSession.erase("session");
    EXPECT_FALSE(chatPollResultFromJson(noSession));

    Json wholeCursor = answer;
    wholeCursor["cursor"] = 3.0;
    const auto badCursor = chatPollResultFromJson(wholeCursor);
    ASSERT_FALSE(badCursor);
    // This checks message, not text(), so the expected start has no exception name before it. The
    // answer itself is quoted, beginning with its first member.
    EXPECT_TRUE(badCursor.error().message.startsWith(
        QLatin1String(R"(Missing or malformed poll cursor: {"messages":)")));
}

// In contrast to a poll, a list has no place to report a dropped row, so one bad element fails all
// of it. An empty array is a good, empty list.
TEST(ChatRecords, ListsFailAsAWhole) {
    EXPECT_EQ(chatMessageListFromJson(Json::array({message(), message({{"id", 12}})}))->size(), 2);
    EXPECT_FALSE(chatMessageListFromJson(Json::array({message(), 5})));
    EXPECT_FALSE(chatMessageListFromJson(Json::array({message(), message({{"chat_id", "2"}})})));
    EXPECT_FALSE(chatMessageListFromJson(Json::object()));
    EXPECT_TRUE(chatSessionListFromJson(Json::array())->isEmpty());
    EXPECT_FALSE(chatSessionListFromJson(Json::array({{{"id", 1}}})));
}

TEST(ChatRecords, WritersRoundTripInTheirOrder) {
    ShanghaiTime zone;
    const Json full{{"id", 20},
                    {"chat_id", 2},
                    {"chat_session_id", 5},
                    {"author_type", "agent"},
                    {"author_id", 7},
                    {"content", "hello"},
                    {"created_at", "2024-05-01T08:30:00.250Z"},
                    {"attachments", Json::array({{{"id", 1},
                                                  {"message_id", 20},
                                                  {"file_type", "image"},
                                                  {"file_url", "https://files.example/1"},
                                                  {"file_name", nullptr},
                                                  {"file_size", 2048},
                                                  {"created_at", "2024-05-01T08:30:00Z"}}})},
                    {"client_id", "c-1"},
                    {"edited_at", "2024-05-01T09:00:00Z"},
                    {"reply_to_message_id", 19},
                    {"reply_to", {{"id", 19}, {"content", "earlier"}, {"truncated", true}}}};
    const auto read = chatMessageFromJson(full);
    ASSERT_TRUE(read) << read.error().text().toStdString();
    const Json written = chatMessageToJson(*read);
    // Collects the keys in the order in which they were written; comparing objects alone would not
    // show plainly which member moved.
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "chat_id", "chat_session_id", "author_type",
                                              "author_id", "content", "created_at", "attachments",
                                              "client_id", "edited_at", "reply_to_message_id",
                                              "reply_to"}));
    EXPECT_EQ(written["attachments"][0]["file_name"], nullptr);
    EXPECT_EQ(written["attachments"][0].size(), 7u);
    // The preview was read from three members but is written with all nine, the unknown ones as
    // null.
    EXPECT_EQ(written["reply_to"].size(), 9u);
    EXPECT_EQ(written["reply_to"]["chat_session_id"], nullptr);
    // The written times carry no zone, so they must be read back under the zone they were written
    // in. 08:30:00.250Z is written as 16:30:00.250 and read as that local time, which is the same
    // instant, so the two records compare equal.
    const auto again = chatMessageFromJson(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *read);
}

// Each login state has two spellings that must not be mixed: enumText gives
// "ParloLoginState.loggedIn", the wire uses "logged_in", and reading the wire value refuses
// "loggedIn". The image limit in bytes is 10 * 1024 * 1024 = 10485760.
TEST(ChatRecords, EnumerationsAndLimits) {
    EXPECT_EQ(enumText(ParloLoginState::LoggedIn), QStringLiteral("ParloLoginState.loggedIn"));
    EXPECT_EQ(enumText(MessageStatus::Failed), QStringLiteral("MessageStatus.failed"));
    EXPECT_EQ(enumText(ConnectFailureTier::Retryable),
              QStringLiteral("ConnectFailureTier.retryable"));
    EXPECT_EQ(enumText(QuoteJump::Busy), QStringLiteral("QuoteJump.busy"));
    EXPECT_EQ(enumText(AttachmentType::Video), QStringLiteral("AttachmentType.video"));
    EXPECT_EQ(loginStateWireValue(ParloLoginState::LoggedOut), QStringLiteral("logged_out"));
    EXPECT_EQ(loginStateWireValue(ParloLoginState::Guest), QStringLiteral("guest"));
    EXPECT_EQ(loginStateFromWireValue(QStringLiteral("logged_in")), ParloLoginState::LoggedIn);
    EXPECT_FALSE(loginStateFromWireValue(QStringLiteral("loggedIn")));
    EXPECT_EQ(attachmentSizeLimit(AttachmentType::Image), 10485760);
    EXPECT_EQ(attachmentSizeLimitMiB(AttachmentType::Video), 50);
    EXPECT_EQ(attachmentSizeLimitMiB(AttachmentType::File), 25);
}

TEST(ChatRecords, ErrorTexts) {
    EXPECT_EQ(ChatError::network(QStringLiteral("Request timed out")).text(),
              QStringLiteral("NetworkException: Request timed out"));
    EXPECT_EQ(ChatError::http(500, QStringLiteral("M"), QStringLiteral("INTERNAL_ERROR")).text(),
              QStringLiteral("HttpException(500) [INTERNAL_ERROR]: M"));
    // A message may itself contain "%1", and it has to come out unchanged; filling a template with
    // one arg() call after another could take it for a placeholder. A missing error code is
    // written as null.
    EXPECT_EQ(ChatError::http(404, QStringLiteral("%1 gone"), std::nullopt).text(),
              QStringLiteral("HttpException(404) [null]: %1 gone"));
    EXPECT_EQ(ChatError::parse(QStringLiteral("Invalid JSON")).text(),
              QStringLiteral("ParseException: Invalid JSON"));
}

}  // namespace
}  // namespace kestro::support_chat
