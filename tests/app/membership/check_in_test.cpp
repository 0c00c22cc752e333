/*
 * Tests the check-in logic below the user interface: reading counters and the refetch time from an
 * answer, the raw request, the throttled status refresh, the full check-in with its callbacks, and
 * the text for the next time. Answers are either parsed from literals or come from the local test
 * service, and the results are read from the user record, the process-wide refetch time and the
 * service's hit counts. The order of callbacks and the freshness clock are part of what is
 * checked.
 */
#include "app/membership/check_in.h"

#include "app/membership/check_in_answer.h"
#include "membership_fixture.h"

#include <QSignalSpy>

namespace kestro::membership {
namespace {

using namespace std::chrono_literals;

const QString kCheckInTestPath = QStringLiteral("/api/v3/user/checkin");
const QString kCheckInStatusPath = QStringLiteral("/api/v3/user/get");

// The exception a request ends with; none when it succeeded.
QCoro::Task<std::optional<service::ApiException>> refusalOf(QCoro::Task<Json> request) {
    // The result passes through runTask(), which adds an optional of its own. The outer one is
    // empty if the task did not finish, the inner one if nothing was refused, hence the double
    // dereference in the caller.
    std::optional<service::ApiException> refusal;
    try {
        // The await has to stand inside the try block, because the exception is rethrown at this
        // point. Exceptions of other types pass through to the caller.
        const Json answer = co_await request;
        Q_UNUSED(answer);
    } catch (const service::ApiException& error) {
        refusal = error;
    }
    co_return refusal;
}

// Starts each test without a refetch time, since that value is shared by the whole process and an
// earlier check-in may have set it.
class CheckInTest : public MembershipTest {
protected:
    void SetUp() override {
        MembershipTest::SetUp();
        checkInRefetchTime.set(std::nullopt);
    }
};

TEST_F(CheckInTest, TakesTheLargerCountOnlyFromIntegers) {
    struct Case {
        const char* name;
        const char* answer;
        std::optional<int> count;
        std::optional<int> limit;
    };
    // Count and limit are taken together or not at all. With device 2, user 3 and limit 5 the
    // record gets 3 and 5. One field that is text, a real such as 2.0, missing, or too large for
    // an int (99999999999 is above 2147483647) leaves both empty.
    const Case cases[] = {
        {"device 2, user 3",
         R"({"current_device_checkin_count":2,"current_user_checkin_count":3,"total_checkin_limit":5})",
         3, 5},
        {"device ahead",
         R"({"current_device_checkin_count":4,"current_user_checkin_count":1,"total_checkin_limit":5})",
         4, 5},
        {"texts",
         R"({"current_device_checkin_count":"2","current_user_checkin_count":"3","total_checkin_limit":"5"})",
         std::nullopt, std::nullopt},
        {"a real",
         R"({"current_device_checkin_count":2.0,"current_user_checkin_count":3,"total_checkin_limit":5})",
         std::nullopt, std::nullopt},
        {"no limit", R"({"current_device_checkin_count":2,"current_user_checkin_count":3})",
         std::nullopt, std::nullopt},
        {"beyond int",
         R"({"current_device_checkin_count":2,"current_user_checkin_count":3,"total_checkin_limit":99999999999})",
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model_->setUser(std::nullopt);  // a record of the same user would keep its counters
        model_->setUser(signedInUser());
        // The literals must be valid JSON, since the parsed result is dereferenced without a
        // check.
        applyCheckInCounters(*model_, *core::parseJson(QByteArray(c.answer)));
        EXPECT_EQ(model_->user()->checkedInCount, c.count);
        EXPECT_EQ(model_->user()->checkInLimit, c.limit);
    }
    // With nobody signed in there is no record to write to, and the call must neither fail nor
    // create one.
    model_->setUser(std::nullopt);
    applyCheckInCounters(*model_, *core::parseJson(QByteArray(cases[0].answer)));  // no record
    applyCheckInCounters(*model_, std::nullopt);
    EXPECT_FALSE(model_->user());
}

TEST_F(CheckInTest, TakesTheRefetchTimeOnlyAfterTheYearOne) {
    // A known time is stored first, so that an ignored answer can be told from one that clears the
    // value.
    const QDateTime kept =
        QDateTime::fromString(QStringLiteral("2030-01-01T00:00:00Z"), Qt::ISODate);
    checkInRefetchTime.set(kept);
    // A missing field, the year-one time, unreadable text and null each leave the stored time as
    // it was.
    for (const char* answer :
         {R"({})", R"({"status_refetch_time":"0001-01-01 00:00:00"})",
          R"({"status_refetch_time":"soon"})", R"({"status_refetch_time":null})"}) {
        SCOPED_TRACE(answer);
        applyCheckInCounters(*model_, *core::parseJson(QByteArray(answer)));
        EXPECT_EQ(checkInRefetchTime.get(), kept);
    }
    applyCheckInCounters(*model_, Json{{"status_refetch_time", "2031-02-03 04:05:06"}});
    ASSERT_TRUE(checkInRefetchTime.get());
    // The text has no zone and is taken as UTC, so 04:05:06 stays 04:05:06 here on any machine.
    EXPECT_EQ(checkInRefetchTime.get()->toUTC(),
              QDateTime::fromString(QStringLiteral("2031-02-03T04:05:06Z"), Qt::ISODate));
}

TEST_F(CheckInTest, TheRequestKeepsARefusalsDataInItsError) {
    // Three check-ins are the service's limit, so the next request is refused with "already
    // checkin".
    service_.plans().account("1001").userCheckIns = 3;
    service_.plans().account("1001").errorKey = QStringLiteral("vip");
    const auto refused = runTask(refusalOf(checkInRequest(client(), token_)));
    ASSERT_TRUE(refused) << "the request did not finish";
    ASSERT_TRUE(*refused) << "a refusal did not throw";
    const service::ApiException& error = **refused;
    // The card builds its dialog from this data, so the error must carry the whole answer and not
    // just a message.
    ASSERT_TRUE(error.errorMap());
    EXPECT_EQ(error.reason(), "already checkin");
    EXPECT_EQ((*error.errorMap())["error_key"], "vip");
    EXPECT_EQ((*error.errorMap())["total_checkin_limit"], 3);
    // Reading the counters answers even a refused account.
    const auto read = runTask(checkInRequest(client(), token_, true));
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)["current_user_checkin_count"], 3);
    const auto body = core::parseJson(service_.requests().last().body);
    // The default is false, so a body without the flag fails the check. The flag is what makes
    // this a read of the counters instead of a check-in.
    EXPECT_EQ(body->value("skip_checkin", false), true);
}

TEST_F(CheckInTest, RefreshReadsTheCountersAtMostOnceASecond) {
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-05-01T10:00:00Z"), Qt::ISODate);
    // The client reads the time from this variable by reference, so the test moves the clock by
    // hand and needs no real waiting.
    client().setClock([&now] { return now; });
    service_.plans().account("1001").userCheckIns = 1;
    QSignalSpy changed(model_.get(), &account::UserModel::changed);
    ASSERT_TRUE(runTask(refreshCheckInStatus(*model_)));
    EXPECT_EQ(model_->user()->checkedInCount, 1);
    EXPECT_EQ(model_->user()->checkInLimit, 3);
    // Count and limit arrive in one change signal, not one each.
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(checkInRefetchTime.get());
    // 900 ms after the first read the status still counts as fresh, and no request goes out. The
    // next step brings the total to 1100 ms, past the second, and a new read is made.
    now = now.addMSecs(900);
    ASSERT_TRUE(runTask(refreshCheckInStatus(*model_)));
    EXPECT_EQ(service_.hits(kCheckInTestPath), 1);
    now = now.addMSecs(200);
    ASSERT_TRUE(runTask(refreshCheckInStatus(*model_)));
    EXPECT_EQ(service_.hits(kCheckInTestPath), 2);

    // A failed read is dropped and clears its in-flight mark; no host or no valid user, no read.
    now = now.addSecs(5);
    service_.queue(kCheckInTestPath, {500, "{}"});
    ASSERT_TRUE(runTask(refreshCheckInStatus(*model_)));
    EXPECT_FALSE(client().freshness().inFlight.value(QStringLiteral("checkin_stat")));
    // Two reads succeeded and each signalled once. The failed one adds nothing.
    EXPECT_EQ(changed.count(), 2);
    now = now.addSecs(5);
    service::setValidHost(false);
    ASSERT_TRUE(runTask(refreshCheckInStatus(*model_)));
    // Host validity is process-wide. It is restored at once, so that the next call is stopped by
    // the invalid user and not by the host.
    service::setValidHost(true);
    auto guest = signedInUser();
    // A record without a name does not count as a valid user.
    guest.name.reset();
    model_->setUser(guest);
    ASSERT_TRUE(runTask(refreshCheckInStatus(*model_)));
    // The third hit is the failed read. The calls without a host and without a valid user never
    // reached the service.
    EXPECT_EQ(service_.hits(kCheckInTestPath), 3);
}

TEST_F(CheckInTest, CheckInRefreshesTheStatusThenFinishesThenHandsOverTheAnswer) {
    // Each callback appends to this list, so one comparison checks both which callbacks ran and in
    // what order.
    QStringList order;
    Json answer;
    CheckInCallbacks callbacks;
    callbacks.onFinally = [&] { order << QStringLiteral("finally"); };
    callbacks.onDone = [&](const Json& data) {
        order << QStringLiteral("done");
        answer = data;
    };
    callbacks.onError = [&](const service::ApiException& e) { order << e.message(); };
    ASSERT_TRUE(runTask(checkIn(*model_, callbacks)));
    EXPECT_EQ(order, (QStringList{"finally", "done"}));
    EXPECT_EQ(answer["current_user_checkin_count"], 1);
    // The successful path reads the user status once, and does so before either callback runs.
    EXPECT_EQ(service_.hits(kCheckInStatusPath), 1);

    // The check-in went through but the status refresh failed: its error is the one shown.
    order.clear();
    // Only the status request gets a prepared answer. The check-in itself is handled as usual, so
    // the error must come from the second step.
    service_.queue(
        kCheckInStatusPath,
        {200, R"({"data":{"status":"fail","reason":"server busy","user":{"uid":"1001"}}})"});
    ASSERT_TRUE(runTask(checkIn(*model_, callbacks)));
    EXPECT_EQ(order, (QStringList{"finally", "server busy"}));

    // A refused check-in: onFinally first, then the error with the answer's data.
    order.clear();
    service_.plans().account("1001").checkInAllowed = false;
    std::optional<Json> refusal;
    callbacks.onError = [&](const service::ApiException& e) {
        order << QStringLiteral("error");
        // The data is copied out because the exception is passed by reference and is gone once the
        // callback returns.
        refusal = e.errorMap();
    };
    ASSERT_TRUE(runTask(checkIn(*model_, callbacks)));
    EXPECT_EQ(order, (QStringList{"finally", "error"}));
    ASSERT_TRUE(refusal);
    EXPECT_EQ((*refusal)["reason"], "not access");
}

TEST(NextCheckInTimeText, WritesMinutesAndDropsTheYearOne) {
    EXPECT_EQ(nextCheckInTimeText(Json{{"next_available_checkin_time", "0001-01-01 00:00:00"}}),
              std::nullopt);
    EXPECT_EQ(nextCheckInTimeText(Json::object()), std::nullopt);
    // A number in place of the text is treated like a missing time.
    EXPECT_EQ(nextCheckInTimeText(Json{{"next_available_checkin_time", 5}}), std::nullopt);
    const QDateTime at = QDateTime::fromString(QStringLiteral("2099-01-02T08:30:00Z"), Qt::ISODate);
    // Seconds are dropped and the UTC time is shown in local time, so the expected text is
    // converted the same way.
    EXPECT_EQ(nextCheckInTimeText(Json{{"next_available_checkin_time", "2099-01-02 08:30:00"}}),
              at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

}  // namespace
}  // namespace kestro::membership
