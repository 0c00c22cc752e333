/*
 * Checks how an account record is filled from two JSON shapes, the stored form and a service
 * reply, and how it is written back to the stored form. Both readers fill fields in a fixed order:
 * a missing part keeps its default, while a value of the wrong kind can end the filling and leave
 * the later fields untouched. The cases therefore look at fields on both sides of the bad value.
 * The last test closes the loop by writing a record, parsing its text and comparing, with the
 * fields that do not survive cleared first.
 */
#include "app/account/user_account.h"

#include <gtest/gtest.h>

namespace kestro::account {
namespace {

using core::Json;

Json parsed(const char* text) { return Json::parse(text); }

// A record that was not filled carries this failed answer, not an empty object. That keeps it
// apart from a record whose "data" key was missing, which reads as an empty map.
const Json kDefaultData = Json{{"status", "fail"}, {"reason", "no data"}, {"timestamp", 0}};

TEST(UserAccountFromJson, DataDecidesWhetherTheFillingStarts) {
    // The token and uid are well formed here, so their absence from the result shows that a "data"
    // of the wrong kind ends the filling before them.
    const auto notAMap = userAccountFromJson(parsed(R"({"data": "x", "token": "t", "uid": "7"})"));
    EXPECT_EQ(notAMap, UserAccount{});
    EXPECT_EQ(notAMap.data, kDefaultData);
    EXPECT_EQ(notAMap.type, QStringLiteral("free"));
    EXPECT_TRUE(notAMap.token.isEmpty());

    // A missing "data" is milder than a wrong one: it becomes an empty map and the filling goes on
    // to token and uid.
    const auto missing = userAccountFromJson(parsed(R"({"token": "t", "uid": "7"})"));
    EXPECT_TRUE(missing.data.is_object() && missing.data.empty());
    EXPECT_EQ(missing.token, QStringLiteral("t"));
    EXPECT_EQ(missing.uid, QStringLiteral("7"));
}

TEST(UserAccountFromJson, RolesAsTextOrListGiveTheSameSet) {
    const QSet<QString> want{QStringLiteral("admin"), QStringLiteral("tester")};
    // The text form is split at commas, trimmed and lowercased, so "Admin, TESTER" gives admin and
    // tester. Empty text must give no role at all, not one role with an empty name.
    EXPECT_EQ(userAccountFromJson(parsed(R"({"roles": "Admin, TESTER"})")).roles, want);
    EXPECT_EQ(userAccountFromJson(parsed(R"({"roles": ["admin", "tester"]})")).roles, want);
    EXPECT_TRUE(userAccountFromJson(parsed(R"({"roles": ""})")).roles.isEmpty());
}

TEST(UserAccountFromJson, NumbersAndDatesReadLeniently) {
    struct Case {
        const char* stored;
        qint64 point;
        std::optional<double> flow;
        std::optional<int> deviceCount;
        bool hasEndTime;
    };
    // Unlike a wrong kind of "data", an unreadable number or date costs just its own field. A
    // point of 1.5 falls back to 0 and is not cut to 1, while flow and deviceCount become empty,
    // so "unknown" stays distinct from zero.
    const Case cases[] = {
        {R"({"point": 12, "flow": 1024, "deviceCount": 2, "endTime": "2027-01-02T03:04:05.678Z"})",
         12, 1024.0, 2, true},
        {R"({"point": "12", "flow": "2.5", "deviceCount": "3", "endTime": "2027-01-02T03:04:05"})",
         12, 2.5, 3, true},
        {R"({"point": 1.5, "flow": null, "deviceCount": null, "endTime": "soon"})", 0, std::nullopt,
         std::nullopt, false},
        {R"({})", 0, std::nullopt, std::nullopt, false},
        {R"({"point": "x", "flow": "lots", "deviceCount": "two"})", 0, std::nullopt, std::nullopt,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const auto account = userAccountFromJson(parsed(c.stored));
        EXPECT_EQ(account.point, c.point);
        EXPECT_EQ(account.flow, c.flow);
        EXPECT_EQ(account.deviceCount, c.deviceCount);
        EXPECT_EQ(account.endTime.has_value(), c.hasEndTime);
        if (account.endTime) EXPECT_EQ(account.endTime->timeSpec(), Qt::LocalTime);
    }
    // Qt compares date-times as moments, so the local time in the record equals this UTC value if
    // the trailing Z was honoured. The 678 ms must survive too.
    const auto utc = userAccountFromJson(parsed(R"({"endTime": "2027-01-02T03:04:05.678Z"})"));
    EXPECT_EQ(*utc.endTime, QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5, 678), Qt::UTC));
}

// The second list entry, "phone", is no map. The list is dropped as a whole, including its good
// first entry, and the device count of 4 behind it is not reached.
TEST(UserAccountFromJson, AValueOfAnotherKindStopsTheFillingThere) {
    // "tokens" comes after "roles" and before "deviceCount".
    const auto account =
        userAccountFromJson(parsed(R"({"data": {"status": "ok"}, "uid": "9", "roles": "admin",
                   "tokens": [{"id": 1}, "phone"], "deviceCount": 4})"));
    EXPECT_EQ(account.uid, QStringLiteral("9"));
    EXPECT_EQ(account.roles, QSet<QString>{QStringLiteral("admin")});
    EXPECT_TRUE(account.tokens.empty());
    EXPECT_FALSE(account.deviceCount);

    // A numeric token is a wrong kind and is not turned into text, so the uid after it stays empty
    // although "9" is valid.
    const auto badToken = userAccountFromJson(parsed(R"({"data": {}, "token": 5, "uid": "9"})"));
    EXPECT_TRUE(badToken.data.empty());
    EXPECT_FALSE(badToken.uid);
}

TEST(UserAccountFromReply, FillsFromTheDataMap) {
    const Json data = parsed(R"({
        "status": "ok", "timestamp": 1,
        "token": {"token": "tk", "id": 31},
        "user": {"uid": 77, "oid": "o1", "name": "ada", "email": "a@example.com", "phone": null,
                 "app": "brix", "access": {"type": "vip"}, "roles": "Admin,tester ",
                 "score": 1234, "endtime": "2027-03-01 10:00:00", "allflow": "1048576",
                 "initime": "2025-01-01T00:00:00+08:00"},
        "tokens": [{"id": 31, "device": "d1"}, {"id": 32, "device": "d2"}]})");
    const auto account = userAccountFromReply(data);
    EXPECT_EQ(account.data, data);
    EXPECT_EQ(account.token, QStringLiteral("tk"));
    // The reply has uid as the number 77, and the record holds it as text.
    EXPECT_EQ(account.uid, QStringLiteral("77"));
    EXPECT_EQ(account.oid, QStringLiteral("o1"));
    EXPECT_EQ(account.name, QStringLiteral("ada"));
    EXPECT_FALSE(account.phone);
    EXPECT_EQ(account.app, QStringLiteral("brix"));
    EXPECT_EQ(account.type, QStringLiteral("vip"));
    EXPECT_EQ(account.roles, (QSet<QString>{QStringLiteral("admin"), QStringLiteral("tester")}));
    // Points are a tenth of the score with the remainder dropped: 1234 gives 123.
    EXPECT_EQ(account.point, 123);
    // The reply's end time names no zone and is read as UTC, not as local time.
    EXPECT_EQ(*account.endTime, QDateTime(QDate(2027, 3, 1), QTime(10, 0), Qt::UTC));
    // Midnight at +08:00 is 16:00 UTC on the day before, hence the last day of 2024.
    EXPECT_EQ(*account.init, QDateTime(QDate(2024, 12, 31), QTime(16, 0), Qt::UTC));
    EXPECT_EQ(account.flow, 1048576.0);
    // The reply has no count of its own; the 2 comes from the length of "tokens".
    EXPECT_EQ(account.deviceCount, 2);
}

TEST(UserAccountFromReply, ScoreAndFlowEdges) {
    struct Case {
        const char* user;
        qint64 point;
        std::optional<double> flow;
    };
    // Division by ten cuts towards zero, so -15 gives -1 and "99.9" gives 9. A missing or
    // unreadable allflow reads as 0.0, whereas the stored form leaves flow empty. A true
    // flow_infinite, also as text, empties flow even beside an allflow of 10.
    const Case cases[] = {
        {R"({"score": 5})", 0, 0.0},
        {R"({"score": -15})", -1, 0.0},
        {R"({"score": "99.9", "allflow": 10})", 9, 10.0},
        {R"({"score": "many", "allflow": "none"})", 0, 0.0},
        {R"({"flow_infinite": true, "allflow": 10})", 0, std::nullopt},
        {R"({"flow_infinite": "true"})", 0, std::nullopt},
        {R"({"flow_infinite": false, "allflow": 3})", 0, 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        const auto account = userAccountFromReply(Json{{"user", parsed(c.user)}});
        EXPECT_EQ(account.point, c.point);
        EXPECT_EQ(account.flow, c.flow);
    }
}

TEST(UserAccountFromReply, MissingOrOddPartsKeepTheirDefaults) {
    const auto noUser = userAccountFromReply(parsed(R"({"status": "ok", "token": {"token": "t"},
                                                        "tokens": []})"));
    EXPECT_EQ(noUser.token, QStringLiteral("t"));
    EXPECT_FALSE(noUser.uid);
    EXPECT_EQ(noUser.type, QStringLiteral("free"));
    // An empty token list leaves the count unset instead of 0. UserModel::setUser relies on this
    // to keep the count it already has.
    EXPECT_FALSE(noUser.deviceCount);

    // "access" that is no map stops the filling after the texts.
    const auto oddAccess = userAccountFromReply(
        parsed(R"({"user": {"uid": "5", "name": "n", "access": "vip", "score": 100}})"));
    EXPECT_EQ(oddAccess.uid, QStringLiteral("5"));
    EXPECT_EQ(oddAccess.name, QStringLiteral("n"));
    EXPECT_EQ(oddAccess.type, QStringLiteral("free"));
    // A score of 100 would give 10 points, so 0 proves that the score was not reached.
    EXPECT_EQ(oddAccess.point, 0);

    const auto notAMap = userAccountFromReply(Json("fail"));
    EXPECT_EQ(notAMap, UserAccount{});
}

TEST(UserAccountJson, WritesTheStoredFormAndReadsItBack) {
    UserAccount account;
    account.data = Json{{"status", "ok"}, {"token", {{"token", "tk"}, {"id", 3}}}};
    account.token = QStringLiteral("tk");
    account.tokens = Json::array({Json{{"id", 3}, {"device", "d"}}});
    account.app = QStringLiteral("brix");
    account.uid = QStringLiteral("42");
    account.oid = QStringLiteral("o");
    account.name = QStringLiteral("ada");
    account.email = QStringLiteral("a@example.com");
    account.type = QStringLiteral("vip");
    account.roles = {QStringLiteral("admin"), QStringLiteral("tester")};
    account.point = 17;
    account.endTime = QDateTime(QDate(2027, 5, 6), QTime(7, 8, 9, 10), Qt::UTC).toLocalTime();
    account.init = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::LocalTime);
    account.flow = std::nullopt;
    account.deviceCount = 1;
    account.checkedInCount = 2;
    account.checkInLimit = 3;
    // The plan is set here so that the key list below can show that it is not written.
    account.plan = LinkedPlan{QStringLiteral("o"), nullptr};

    const Json stored = userAccountToJson(account);
    // The keys are compared as a sequence, so the order of writing is part of the stored form.
    // Empty fields such as phone and flow keep their key with a null value.
    std::vector<std::string> keys;
    for (const auto& [key, value] : stored.items()) keys.push_back(key);
    const std::vector<std::string> order{
        "data",  "token",       "tokens",         "app",         "uid",   "oid",     "name",
        "email", "phone",       "type",           "roles",       "point", "endTime", "flow",
        "init",  "deviceCount", "checkedInCount", "checkInLimit"};
    EXPECT_EQ(keys, order);
    EXPECT_TRUE(stored["phone"].is_null());
    EXPECT_TRUE(stored["flow"].is_null());
    EXPECT_EQ(stored["endTime"], "2027-05-06T07:08:09.010Z");

    // Going through text, not handing the Json over directly, also covers what printing and
    // parsing do to the values.
    const auto back = userAccountFromJson(Json::parse(stored.dump()));
    UserAccount want = account;
    // Both check-in counters are written but not read back, and the plan is not written, so these
    // three are empty after a restart.
    want.checkedInCount.reset();
    want.checkInLimit.reset();
    want.plan.reset();
    EXPECT_EQ(back, want);
}

}  // namespace
}  // namespace kestro::account
