/*
 * Signs in to a local test service as the accounts of its world and follows their plans, points,
 * check-ins and purchases through the HTTPS API. The helpers form a chain: send() returns the raw
 * answer, post() takes the "data" map out of it, and status(), accesses() and history() use that
 * with the token the test has stored. A test must therefore set `token` before it calls these
 * three. The store's clock reads a field of the fixture, so the expected dates are fixed and a
 * test can move time on. The last test applies damaged copies of the membership data and checks
 * that the running service keeps its state.
 */
#include "tests/support/run_task.h"
#include "testservice/test_service.h"
#include "testservice/test_world.h"
#include "testservice/world_areas.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>

#include <gtest/gtest.h>
#include <numeric>

namespace kestro::testservice {
namespace {

using core::Json;

// The moment the tests' check-ins and granted plans count from.
const QDateTime kWorldNow(QDate(2026, 12, 17), QTime(15, 30), Qt::UTC);

// The world's service, started, with the store clock at `kWorldNow`, and a client that
// trusts the test CA only.
class WorldMembership : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start()) << service.error().toStdString();
        QString error;
        ASSERT_TRUE(service.useWorld(&error)) << error.toStdString();
        // The function reads `now` at each call instead of storing the time, so a test moves the
        // store's clock by assigning to that field. It is set after the world is loaded and before
        // the first request.
        service.plans().clock = [this] { return now; };
        tls_ = QSslConfiguration::defaultConfiguration();
        tls_.setCaCertificates(QSslCertificate::fromPath(TestService::caCertificatePath()));
        tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
    }

    // The answer's body, or what went wrong instead.
    QByteArray send(const QByteArray& method, const QString& path, const QByteArray& body = {}) {
        QNetworkRequest request(service.baseUrl().resolved(QUrl(path)));
        request.setSslConfiguration(tls_);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = manager_.sendCustomRequest(request, method, body);
        // Qt reports HTTP statuses of 400 and above as errors, so only a successful answer is
        // returned as it came. Anything else becomes a text beginning with "failed: ", which is
        // not JSON, and post() then reports it together with the path.
        const bool finished = kestro::testing::spinUntil([reply] { return reply->isFinished(); });
        const QByteArray answer = finished && reply->error() == QNetworkReply::NoError
                                      ? reply->readAll()
                                      : "failed: " + reply->errorString().toUtf8();
        reply->deleteLater();
        return answer;
    }
    // The "data" map of a POST of `params` to `path`.
    Json post(const QString& path, const Json& params) {
        // Refusals by the API, such as "already checkin", arrive in a successful answer with a
        // "reason" inside "data", so they pass through here to the test. Only a transport error or
        // an answer without "data" is a failure; the empty map returned then lets the test go on
        // to its next check.
        const QByteArray body = send("POST", path, core::dumpJson(params).toUtf8());
        const auto parsed = core::parseJson(body);
        if (!parsed || !parsed->is_object() || !parsed->contains("data")) {
            ADD_FAILURE() << path.toStdString() << ": " << body.toStdString();
            return Json::object();
        }
        return (*parsed)["data"];
    }
    // Takes the parameters by value and adds the token to its own copy. An empty argument becomes
    // a map with nothing but the token, which is enough for the calls that just read an account.
    Json withToken(Json params) const {
        params["token"] = core::toStd(token);
        return params;
    }
    // Returns the token without storing it; the test has to assign it to `token`. The helper
    // expects success, so a sign-in that should be refused must use post() directly.
    QString signIn(const QString& name) {
        const Json answer = post(QStringLiteral("/api/v3/user/signin"),
                                 {{"name", core::toStd(name)},
                                  {"password", core::toStd(AccountStore::kSamplePassword)},
                                  {"device", "world-test-mac"}});
        EXPECT_EQ(answer.value("status", ""), "ok") << answer.dump();
        return core::jsonString(answer.value("token", Json::object()), "token");
    }
    Json status() { return post(QStringLiteral("/api/v3/user/get"), withToken({}))["user"]; }
    Json accesses() {
        return post(QStringLiteral("/api/v3/user/access/get"), withToken({}))["accesses"];
    }
    Json history() {
        return post(QStringLiteral("/api/v3/user/points_history"),
                    withToken({}))["points_histories"];
    }
    // Keeps the order of the list, so comparisons also check the order in which the service
    // returns the plans. With no `state` given, no entry is filtered out.
    static QStringList oidsOf(const Json& list, const char* state = nullptr) {
        QStringList oids;
        for (const Json& entry : list) {
            if (!state || entry.value("state", "") == state) oids << core::jsonString(entry, "oid");
        }
        return oids;
    }
    static qint64 pointsOf(const Json& history) {
        // The start value sets the type of the sum: a plain 0 would make it an int. An entry
        // without "points" adds nothing, and spent points are negative.
        return std::accumulate(
            history.begin(), history.end(), qint64(0),
            [](qint64 sum, const Json& entry) { return sum + entry.value("points", qint64(0)); });
    }

    TestService service;
    QDateTime now = kWorldNow;
    QString token;

private:
    QNetworkAccessManager manager_;
    QSslConfiguration tls_;
};

TEST_F(WorldMembership, MemberHasStackedPlansPointsAHistoryAResellerRecordAndACheckInDue) {
    token = signIn(QStringLiteral("member"));
    ASSERT_FALSE(token.isEmpty());

    // The status names the current plan, its end and type, the score and the traffic left.
    const Json user = status();
    EXPECT_EQ(user["uid"], "1003");
    EXPECT_EQ(user["oid"], "1003-1");
    EXPECT_EQ(user["endtime"], "2036-12-01 00:00:00");
    EXPECT_EQ(user["access"]["type"], "vip");
    EXPECT_EQ(user["score"], 4900);
    EXPECT_EQ(user["allflow"], 39728447488);

    // Three enabled plans to switch between, two over, and the current one among them.
    const Json plans = accesses();
    EXPECT_EQ(oidsOf(plans, "enable"), (QStringList{"1003-1", "1003-2", "1003-3"}));
    EXPECT_EQ(oidsOf(plans, "disable"), (QStringList{"1003-4", "1003-5"}));
    for (const Json& plan : plans) {
        SCOPED_TRACE(plan.dump());
        // The client reads names and paid amounts as JSON texts.
        EXPECT_TRUE(core::parseJsonObject(core::jsonString(plan, "name").toUtf8()));
        EXPECT_TRUE(core::parseJsonObject(core::jsonString(plan, "payamount").toUtf8()));
        const QDateTime end = QDateTime::fromString(core::jsonString(plan, "end"),
                                                    QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Ties the state to the end date in both directions. The limit is 17 December 2035: the
        // plan ending on 1 December 2036 lies beyond it and must be enabled, while a disabled plan
        // must not end after it. The distant end dates keep the plans valid for years.
        EXPECT_EQ(end > kWorldNow.addYears(9), plan["state"] == "enable");
    }

    // The history adds up to the balance: ten score make a point.
    const Json lines = history();
    EXPECT_EQ(lines.size(), 11u);
    // The lines sum to 490 points, and 490 times 10 is the score of 4900 seen above. Whoever edits
    // the history in the world data has to keep the two in step.
    EXPECT_EQ(pointsOf(lines) * 10, 4900);

    const Json agent = post(QStringLiteral("/api/v3/user/agent/status"), withToken({}));
    EXPECT_EQ(agent["agent"]["status"], "active");
    EXPECT_EQ(agent["agent"]["uid"], "1003");
    EXPECT_EQ(agent["agent"]["usdt_wallet_address"], "TKx7mQ2pR9vLw3sNc8YhJ4dFb6GtZ1aUeE");
    const Json options =
        post(QStringLiteral("/api/v3/user/usdt/withdrawal-options"), withToken({}))["options"];
    EXPECT_EQ(options.size(), 3u);

    // One check-in a day, due; the next is possible at the next midnight (UTC), when the
    // counters start over.
    const QString checkIn = QStringLiteral("/api/v3/user/checkin");
    // With "skip_checkin" the call reports the counters without using up the day's check-in: the
    // count is still 0, and the plain call after it is accepted.
    const Json counters = post(checkIn, withToken({{"skip_checkin", true}}));
    EXPECT_EQ(counters["current_user_checkin_count"], 0);
    EXPECT_EQ(counters["total_checkin_limit"], 1);
    EXPECT_EQ(counters["status_refetch_time"], "2026-12-18 00:00:00");
    EXPECT_EQ(post(checkIn, withToken({}))["status"], "ok");
    // A refused attempt does not count: the counter stays at 1. The time of the next chance is
    // midnight after 17 December 15:30, so 18 December 00:00.
    const Json again = post(checkIn, withToken({}));
    EXPECT_EQ(again["reason"], "already checkin");
    EXPECT_EQ(again["next_available_checkin_time"], "2026-12-18 00:00:00");
    EXPECT_EQ(again["current_user_checkin_count"], 1);
    // One day on is 18 December 15:30, past the midnight named above. A count of 1 instead of 2
    // shows that the counter started again, and the next reset moves to 19 December.
    now = kWorldNow.addDays(1);
    const Json nextDay = post(checkIn, withToken({}));
    EXPECT_EQ(nextDay["status"], "ok");
    EXPECT_EQ(nextDay["current_user_checkin_count"], 1);
    EXPECT_EQ(nextDay["status_refetch_time"], "2026-12-19 00:00:00");
}

TEST_F(WorldMembership, TheCatalogueHoldsPointsVipAndSvipPlansAndTheLinksLeadToTheService) {
    // An empty "method" asks for the whole catalogue, while "point" further down narrows it to the
    // three plans bought with points.
    const Json all = post(QStringLiteral("/api/v3/plan/get"), {{"method", ""}})["prices"];
    QHash<QString, QStringList> pidsByKind;
    for (const Json& plan : all) {
        // The method is looked at before the type, because a plan paid with points can have a type
        // as well and would otherwise land among the plans sold for money.
        const QString kind =
            plan["method"] == "point" ? QStringLiteral("points") : core::jsonString(plan, "type");
        pidsByKind[kind] << core::jsonString(plan, "pid");
        EXPECT_TRUE(core::parseJsonObject(core::jsonString(plan, "price").toUtf8())) << plan.dump();
    }
    EXPECT_EQ(pidsByKind.value("regular"), (QStringList{"21", "22", "23"}));
    EXPECT_EQ(pidsByKind.value("vip"), (QStringList{"41", "42", "44"}));
    EXPECT_EQ(pidsByKind.value("points"), (QStringList{"31", "32", "33"}));
    EXPECT_EQ(post(QStringLiteral("/api/v3/plan/get"), {{"method", "point"}})["prices"].size(), 3u);

    // The area's configuration values reach every language; the links open pages of the
    // service itself.
    for (const char* language : {"en", "zh_hans"}) {
        SCOPED_TRACE(language);
        const Json config =
            post(QStringLiteral("/api/v3/configurations"), {{"lang", language}})["config"];
        EXPECT_EQ(config["checkin_status"], "on");
        const QString link = core::jsonString(config, "referral_link");
        // The base address of the running service includes its port, so this shows that the link
        // was completed when the world was applied and can really be opened by the requests below.
        EXPECT_EQ(link, service.baseUrl().toString() + QStringLiteral("/invite"));
    }
    EXPECT_TRUE(send("GET", QStringLiteral("/invite?u=1003")).contains("KestroVPN"));
    EXPECT_TRUE(send("GET", QStringLiteral("/download")).contains("KestroVPN"));

    // A world applied before its service listens names the host without a port.
    TestService idle;
    // This service is never started. It has no port yet, so the link is built from the bare host,
    // and the value is read from the stored content instead of through a request.
    ASSERT_TRUE(idle.useWorld());
    const auto config = core::parseJson(idle.configContent().config.value(QStringLiteral("en")));
    ASSERT_TRUE(config);
    EXPECT_EQ((*config)["referral_link"], "https://127.0.0.1/invite");
}

TEST_F(WorldMembership, ASwitchAndARedemptionChangeTheMembersPlansAndPoints) {
    token = signIn(QStringLiteral("member"));
    const QString switchPath = QStringLiteral("/api/v3/user/plan/switch");

    // The stacked VIP plan becomes the current one; a plan that is over cannot.
    const Json switched = post(switchPath, withToken({{"oid", "1003-2"}}));
    EXPECT_EQ(switched["user"]["oid"], "1003-2");
    EXPECT_EQ(switched["user"]["endtime"], "2036-06-01 00:00:00");
    EXPECT_EQ(switched["user"]["access"]["type"], "regular");
    EXPECT_EQ(status()["oid"], "1003-2");
    // Plan 1003-4 is one of the two disabled ones. The refusal must also leave 1003-2 as the
    // current plan, which the next line checks.
    EXPECT_EQ(post(switchPath, withToken({{"oid", "1003-4"}}))["reason"], "invalid oid");
    EXPECT_EQ(status()["oid"], "1003-2");

    // The week for 300 points: the balance drops, the history gains a line dated after the
    // world's own and the week joins the stacked plans, ending a week from now.
    const QString redeem = QStringLiteral("/api/v3/points/redeem");
    const Json redeemed = post(redeem, withToken({{"pid", "32"}, {"redeem_method", "plan"}}));
    EXPECT_EQ(redeemed["status"], "ok") << redeemed.dump();
    // 300 points are 3000 score, and 4900 less 3000 leaves 1900. The history counts in points and
    // the status in score, so the same purchase appears as -300 below.
    EXPECT_EQ(status()["score"], 1900);
    const Json lines = history();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines.back()["type"], "redeem");
    EXPECT_EQ(lines.back()["points"], -300);
    EXPECT_EQ(lines.back()["created"], "2026-12-16 09:00:00");
    const Json plans = accesses();
    // The account had five plans, so the new one gets number 6. Its end counts from the store's
    // clock: 17 December 15:30 plus seven days is 24 December 15:30.
    EXPECT_EQ(oidsOf(plans, "enable"), (QStringList{"1003-1", "1003-2", "1003-3", "1003-6"}));
    EXPECT_EQ(plans.back()["pid"], "32");
    EXPECT_EQ(plans.back()["end"], "2026-12-24 15:30:00");

    // The points left do not cover another week: nothing changes.
    EXPECT_EQ(post(redeem, withToken({{"pid", "32"}, {"redeem_method", "plan"}}))["reason"],
              "not enough score");
    EXPECT_EQ(status()["score"], 1900);
    EXPECT_EQ(history().size(), 12u);
    EXPECT_EQ(accesses().size(), 6u);
}

TEST_F(WorldMembership, TheOtherAccountsAndNewOnesStartPlain) {
    struct Case {
        const char* name;
        const char* current;
        const char* type;
        const char* end;
        qint64 link;
    };
    // "tester" is a new account as a sign-up makes one; "crowded" signs in past its limit
    // here as a test playing its other device.
    const Case cases[] = {
        {"tester", "1001-1", "free", "2099-01-01 00:00:00", 3},
        {"crowded", "1002-1", "regular", "2036-12-01 00:00:00", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Issues the token directly, without a sign-in. That is needed for "crowded", whose
        // sign-in from a further device is refused at the end of this test; "tester" simply takes
        // the same way.
        token = service.accounts().issueToken(QLatin1String(c.name), QStringLiteral("other-mac"));
        const Json user = status();
        EXPECT_EQ(user["oid"], c.current);
        EXPECT_EQ(user["access"]["type"], c.type);
        EXPECT_EQ(user["endtime"], c.end);
        EXPECT_EQ(user["score"], 0);
        const Json plans = accesses();
        ASSERT_EQ(plans.size(), 1u);
        EXPECT_EQ(plans[0]["link"], c.link);
        EXPECT_TRUE(history().empty());
        EXPECT_EQ(post(QStringLiteral("/api/v3/user/agent/status"), withToken({}))["reason"],
                  "not active agent");
        const Json counters =
            post(QStringLiteral("/api/v3/user/checkin"), withToken({{"skip_checkin", true}}));
        EXPECT_EQ(counters["current_user_checkin_count"], 0);
        EXPECT_EQ(counters["total_checkin_limit"], 1);
    }
    // "crowded" is at its limit for a device of its own.
    const Json refused = post(QStringLiteral("/api/v3/user/signin"),
                              {{"name", "crowded"},
                               {"password", core::toStd(AccountStore::kSamplePassword)},
                               {"device", "world-test-mac"}});
    EXPECT_EQ(refused["reason"], "invalid link");

    // An account registered later gets the new account's plan under its own uid.
    TestAccount fresh;
    // This account is added after the world was applied, so the world data cannot list a plan for
    // it. The plan it gets takes its number from the uid: 2417 leads to 2417-1.
    fresh.uid = QStringLiteral("2417");
    fresh.username = QStringLiteral("newcomer");
    fresh.password = AccountStore::kSamplePassword;
    service.accounts().addAccount(fresh);
    token = signIn(QStringLiteral("newcomer"));
    EXPECT_EQ(status()["oid"], "2417-1");
    EXPECT_EQ(oidsOf(accesses()), (QStringList{"2417-1"}));
    EXPECT_TRUE(history().empty());
}

TEST_F(WorldMembership, ABrokenMembershipFileIsRefusedClearlyAndChangesNothing) {
    // The intact data of the area, from which each case makes its own damaged copy. The check
    // below it makes sure that the area was really found; without accounts, the edits would not be
    // damaging real entries.
    const Json world = TestWorld::area(QStringLiteral("membership"));
    ASSERT_TRUE(world.contains("accounts"));
    struct Case {
        const char* what;
        // Edits the copy in place and should break a single rule, so that the error expected
        // beside it can have no other cause.
        std::function<void(Json&)> breakIt;
        const char* error;
    };
    // The cases cover links between entries, such as a current plan that is disabled, as well as
    // values of the wrong kind, such as a time given as text. The expected texts name the account,
    // plan or field, so that whoever edits the data can find the spot.
    const Case cases[] = {
        {"unknown account", [](Json& d) { d["accounts"]["nobody"] = d["accounts"]["crowded"]; },
         "nobody: no such account"},
        {"current plan over", [](Json& d) { d["accounts"]["member"]["current"] = "1003-4"; },
         "the current plan 1003-4 is not one of its enabled plans"},
        {"plan time as text",
         [](Json& d) { d["accounts"]["member"]["plans"][1]["time"] = "92 days"; },
         "member plan 1003-2: \"time\" is not a whole number"},
        {"plan state", [](Json& d) { d["accounts"]["member"]["plans"][0]["state"] = "paused"; },
         "\"state\" is neither \"enable\" nor \"disable\""},
        {"history not a list", [](Json& d) { d["accounts"]["member"]["history"] = "none"; },
         "member: \"history\" is not a list"},
        {"template without current", [](Json& d) { d["new_account"].erase("current"); },
         "new_account: \"current\" is not a text"},
        {"catalogue price", [](Json& d) { d["catalogue"][0]["price"] = 30; },
         "catalogue plan 21: \"price\" is neither a map nor a text"},
        {"check-in flag", [](Json& d) { d["daily_check_ins"] = "yes"; },
         "\"daily_check_ins\" is neither true nor false"},
        {"config", [](Json& d) { d["config"] = Json::array(); }, "\"config\" is not a map"},
    };
    token = service.accounts().issueToken(QStringLiteral("member"), QStringLiteral("other-mac"));
    // Moves the account away from the state the world gives it: the score falls from 4900 to 4400
    // and the history grows from 11 lines to 12. Without this step, a refused file that had
    // quietly reset the accounts would look the same as one that changed nothing.
    ASSERT_EQ(post(QStringLiteral("/api/v3/points/redeem"),
                   withToken({{"pid", "31"}, {"redeem_method", "plan"}}))["status"],
              "ok");
    // Taken after the world was applied and compared after each case, because the area also adds
    // its own values to the configuration and a refused file must not leave any there.
    const QByteArray config = service.configContent().config.value(QStringLiteral("en"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case; editing `world` itself would carry one case's damage into
        // the next and blur which rule was refused.
        Json broken = world;
        c.breakIt(broken);
        QString error;
        EXPECT_FALSE(applyMembershipWorld(service, broken, &error));
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        // What the world and the redemption made is all still there.
        EXPECT_EQ(status()["score"], 4400);
        EXPECT_EQ(history().size(), 12u);
        EXPECT_EQ(service.plans().catalogue().size(), 9u);
        EXPECT_TRUE(service.plans().dailyCheckIns);
        EXPECT_EQ(service.configContent().config.value(QStringLiteral("en")), config);
    }
}

}  // namespace
}  // namespace kestro::testservice
