/*
 * Checks how a configured list of notifications turns into scheduled ones, first by reading the
 * list alone and then by whole runs against a fake service and a fixed clock. The stored map links
 * one run to the next: an id marked true belongs to a delayed entry, which the next run cancels
 * before it schedules again, and an id marked false has been shown and is skipped when it comes up
 * as an immediate entry. Each test that runs a list calls initNotifications first. The later tests
 * cover the other ways in: pushes, taps and a launch by a notification.
 */
#include "app/engagement/local_notifications.h"

#include "app/core/base/version_numbers.h"
#include "app/engagement/notification_list.h"
#include "tests/app/engagement/engagement_fixture.h"

namespace kestro::engagement {
namespace {

using core::Json;
using kestro::testing::runTask;

// The list context and the scheduling clock share this instant, so offsets come out as exact
// seconds however long a test takes.
const QDateTime kNotifyNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

// The person counts as "macos" and nothing else, and the app is at version 2.0.0. The version rows
// turn on that: a minimum of 2.0.1 is too high, a maximum of 1.9.9 too low.
NotificationListContext listContext(QDateTime now = kNotifyNow) {
    NotificationListContext context;
    context.now = now;
    context.matchesAudience = [](const Json& token) { return core::jsonText(token) == "macos"; };
    // The upper bound comes first, then the lower. Both are strings, so swapping them would still
    // compile.
    context.versionOutsideRange = [](const QString& upper, const QString& lower) {
        return core::isVersionOutsideRange(upper, lower, QStringLiteral("2.0.0"));
    };
    return context;
}

// Keeps the order of the records, so a comparison with a list of ids checks their sequence too.
std::vector<qint64> idsOf(const std::vector<NotificationRecord>& records) {
    std::vector<qint64> ids;
    for (const auto& record : records) ids.push_back(record.notificationId);
    return ids;
}

// Every row is a list of one entry that differs from "plain" in a single rule. "disabled" ignores
// case but not spaces, so " true" leaves the entry on. A maximum version includes itself. A start
// time may be milliseconds as text or a date, and one that cannot be read drops the entry.
TEST(ReadNotificationList, KeepsOnlyTheEntriesEveryRuleLetsThrough) {
    struct Case {
        const char* name;
        Json entry;
        bool kept;
    };
    const qint64 nowMs = kNotifyNow.toMSecsSinceEpoch();
    const Case cases[] = {
        {"plain", {{"id", 1}}, true},
        {"disabled true", {{"id", 1}, {"disabled", "TRUE"}}, false},
        {"disabled yes", {{"id", 1}, {"disabled", "yes"}}, false},
        {"disabled bool", {{"id", 1}, {"disabled", true}}, false},
        {"disabled spaced", {{"id", 1}, {"disabled", " true"}}, true},
        {"below min version", {{"id", 1}, {"min_version", "2.0.1"}}, false},
        {"at max version", {{"id", 1}, {"max_version", "2.0.0"}}, true},
        {"above max version", {{"id", 1}, {"max_version", "1.9.9"}}, false},
        {"excluded", {{"id", 1}, {"exclude", "macos"}}, false},
        {"excluded in list", {{"id", 1}, {"exclude", {"guest", "macos"}}}, false},
        {"included elsewhere", {{"id", 1}, {"include", {"guest"}}}, false},
        {"included", {{"id", 1}, {"include", "macos"}}, true},
        {"not started", {{"id", 1}, {"start_time", std::to_string(nowMs + 1000)}}, false},
        {"started", {{"id", 1}, {"start_time", std::to_string(nowMs - 1000)}}, true},
        {"start as date", {{"id", 1}, {"start_time", "2020-01-01 00:00:00"}}, true},
        {"start unreadable", {{"id", 1}, {"start_time", "soon"}}, false},
        {"ended", {{"id", 1}, {"end_time", std::to_string(nowMs - 1)}}, false},
        {"not ended", {{"id", 1}, {"end_time", "2099-01-01T00:00:00Z"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stored map is empty, so no row can be dropped for having been shown before.
        const auto read = readNotificationList(core::dumpJson(Json::array({c.entry})),
                                               Json::object(), listContext());
        // An entry that is filtered out is not an error: the read succeeds and gives an empty
        // list.
        ASSERT_TRUE(read) << read.error().message.toStdString();
        EXPECT_EQ(read->records.size(), c.kept ? 1u : 0u);
    }
}

// Entry 1 is immediate and stored as shown, so it is skipped. Entry 2 is dropped and its id
// forgotten; "Remove" matches in any case. Entry 4 is delayed and kept. The second entry 1 has a
// delay, so its shown mark does not hold it back, and the mark turns from false to true. Of the
// two entries 5 the first is kept.
TEST(ReadNotificationList, MarksDelayedIdsForgetsRemovedOnesAndSkipsShownImmediateOnes) {
    const Json stored{{"1", false}, {"2", false}, {"3", true}};
    const Json list = Json::array({
        {{"id", 1}, {"title", "shown before"}},
        {{"id", "2"}, {"disabled", "Remove"}},
        {{"id", 4}, {"delay_time", "3"}, {"delay_unit", "H"}},
        {{"id", 1}, {"delay_time", "x"}},  // a delayed entry may reuse a shown id
        {{"id", 5}},
        {{"id", 5}},  // named twice: shown once
    });
    const auto read = readNotificationList(core::dumpJson(list), stored, listContext());
    ASSERT_TRUE(read);
    EXPECT_EQ(idsOf(read->records), (std::vector<qint64>{4, 1, 5}));
    // Reading marks delayed ids only. Id 5 is absent because an immediate one is stored once it
    // has been scheduled, and 3 stays although the list does not name it.
    EXPECT_EQ(read->stored, (Json{{"1", true}, {"3", true}, {"4", true}}));
    EXPECT_EQ(read->records[0].delayTime, std::optional<qint64>(3));
    EXPECT_EQ(read->records[0].delayUnit, QStringLiteral("H"));
    // The entry counts as delayed because the field is there, even though "x" is no number. The
    // missing unit reads as "days".
    EXPECT_EQ(read->records[1].delayTime, std::nullopt);
    EXPECT_EQ(read->records[1].delayUnit, QStringLiteral("days"));
}

// One bad entry costs the whole list: in the fourth text the valid id 1 is lost with the numeric
// title of id 2. A delay must be text, so 3 fails where "3" is accepted.
TEST(ReadNotificationList, ABrokenListOrAFieldOfTheWrongTypeFailsTheWholeRun) {
    const char* broken[] = {
        "not json",
        R"({"id": 1})",
        R"([1])",
        R"([{"id": 1}, {"id": 2, "title": 5}])",
        R"([{"id": 1, "url": ["a"]}])",
        R"([{"id": 1, "delay_time": 3}])",
        R"([{"id": 1, "delay_time": "3", "delay_unit": 1}])",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(readNotificationList(QString::fromUtf8(text), Json::object(), listContext()));
    }
}

// A number and its text give the same id. Other text is mapped by boundedIdFromText into the range
// from 0 up to, but not including, kNotificationIdBound.
TEST(NotificationIds, TextIdsMapToTheSameNumberBelowTheBoundOnEveryRun) {
    EXPECT_EQ(notificationIdOf(Json(12)), 12);
    EXPECT_EQ(notificationIdOf(Json("12")), 12);
    const qint64 mapped = notificationIdOf(Json("spring-offer"));
    EXPECT_EQ(mapped, notificationIdOf(Json("spring-offer")));
    EXPECT_EQ(mapped,
              core::boundedIdFromText(QStringLiteral("spring-offer"), kNotificationIdBound));
    EXPECT_GE(mapped, 0);
    EXPECT_LT(mapped, kNotificationIdBound);
}

// Letter case does not matter, but the text is not trimmed: " h" is no hour and falls through to a
// day of 86400 seconds, as an empty unit does.
TEST(NotificationUnits, NamesHoursMinutesAndSecondsAndEverythingElseIsDays) {
    struct Case {
        const char* unit;
        qint64 seconds;
    };
    const Case cases[] = {{"h", 3600},    {"HOURS", 3600}, {"Hour", 3600},  {"m", 60},
                          {"min", 60},    {"Minutes", 60}, {"s", 1},        {"sec", 1},
                          {"seconds", 1}, {"d", 86400},    {"days", 86400}, {" h", 86400},
                          {"", 86400},    {"weeks", 86400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(notificationUnitSeconds(QString::fromLatin1(c.unit)), c.seconds);
    }
}

// Scheduling against a fake service and a fixed clock.
class LocalNotificationsTest : public testing::EngagementTest {
protected:
    // The service and the clock are set outside the fixture, so they are replaced for every test.
    // Each test has its own fixture object and starts with a fake that has recorded nothing.
    LocalNotificationsTest() {
        setLocalNotificationService(service_);
        notificationClock.set([] { return kNotifyNow; });
    }

    // Writes the launch time as UTC text with six digits after the seconds: three of milliseconds,
    // then a literal "000" and "Z".
    void launchedAgo(int seconds) {
        runTask(preferences().setPreference(
            QStringLiteral("appLaunchTime"),
            kNotifyNow.addSecs(-seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz000Z"))));
    }
    // The configuration holds the list as JSON text, not as a nested array. A failed assertion
    // here leaves this helper only; the calling test goes on.
    void runWith(const Json& list) {
        configure(Json{{"notification_list", core::toStd(core::dumpJson(list))}});
        ASSERT_TRUE(runTask(scheduleConfiguredNotifications()));
    }
    // Measured from the clock and not from the launch, so something due 35 seconds after a launch
    // 10 seconds ago reads as 25.
    QList<qint64> secondsFromNow() const {
        QList<qint64> offsets;
        for (const auto& n : service_->scheduled) offsets.append(kNotifyNow.secsTo(n.at));
        return offsets;
    }
    // Decodes the preference anew on each call, so it shows what the latest run wrote.
    Json stored() {
        return decodeStoredNotifications(
            preferences().getPreferenceString(QStringLiteral("storedNotifications")));
    }

    // Created before the constructor body hands it over. The test keeps its own pointer to set
    // answers and read what was recorded.
    std::shared_ptr<platform::FakeLocalNotificationService> service_ =
        std::make_shared<platform::FakeLocalNotificationService>();
};

TEST_F(LocalNotificationsTest, ImmediateOnesComeFiveSecondsApartFromThirtyFiveAfterTheLaunch) {
    runTask(initNotifications(true));
    launchedAgo(10);
    runWith(Json::array({{{"id", 1}, {"title", "a"}}, {{"id", 2}}, {{"id", 3}}}));
    EXPECT_EQ(secondsFromNow(), (QList<qint64>{25, 30, 35}));  // base + 35, 40, 45
    // The event is sent when the notification is scheduled, not when it appears on screen.
    EXPECT_EQ(events(QStringLiteral("notification_show")).front(),
              (Json{{"id", 1}, {"title", "a"}}));
    // False is the mark for an immediate one that has had its turn; it is what makes the second
    // run below schedule nothing.
    EXPECT_EQ(stored(), (Json{{"1", false}, {"2", false}, {"3", false}}));

    // Shown once: the next run schedules none of them.
    service_->scheduled.clear();
    runWith(Json::array({{{"id", 1}}, {{"id", 2}}, {{"id", 3}}}));
    EXPECT_TRUE(service_->scheduled.isEmpty());
}

// Here 35 seconds after the launch lies 85 seconds in the past, so the run's own time becomes the
// base and the steps of five start from it.
TEST_F(LocalNotificationsTest, ALaunchLongAgoPutsTheFirstFiveSecondsAfterTheRun) {
    runTask(initNotifications(true));
    launchedAgo(120);
    runWith(Json::array({{{"id", 1}}, {{"id", 2}}, {{"id", 3}}}));
    EXPECT_EQ(secondsFromNow(), (QList<qint64>{5, 10, 15}));
}

// Id 7 is due 3 hours after the launch, 10740 seconds from now. Id 8 was due half a minute ago and
// is not scheduled, yet it is stored. The delay of id 9 cannot be read and becomes 7 days, so
// 604740 seconds remain.
TEST_F(LocalNotificationsTest, DelayedOnesCountFromTheLaunchAndAreCancelledAtTheNextRun) {
    runTask(initNotifications(true));
    launchedAgo(60);
    runWith(Json::array({{{"id", 7}, {"delay_time", "3"}, {"delay_unit", "h"}, {"url", "u"}},
                         {{"id", 8}, {"delay_time", "30"}, {"delay_unit", "s"}},  // passed
                         {{"id", 9}, {"delay_time", "many"}}}));
    EXPECT_EQ(secondsFromNow(), (QList<qint64>{3 * 3600 - 60, 7 * 86400 - 60}));
    EXPECT_EQ(service_->scheduled.front().payload, QStringLiteral("u"));
    EXPECT_TRUE(events(QStringLiteral("notification_show")).empty());
    EXPECT_EQ(stored(), (Json{{"7", true}, {"8", true}, {"9", true}}));

    // The entry left the list: cancelled and not scheduled again.
    service_->scheduled.clear();
    service_->cancelled.clear();
    // Every id marked true is cancelled before the list is applied, so 9 is cancelled as well and
    // then scheduled anew, one day after the launch.
    runWith(Json::array({{{"id", 9}, {"delay_time", "1"}}}));
    EXPECT_EQ(service_->cancelled, (QList<qint64>{7, 8, 9}));
    EXPECT_EQ(secondsFromNow(), (QList<qint64>{86400 - 60}));
}

// Delays past any date a clock holds, either way, are not scheduled; the others still are.
TEST_F(LocalNotificationsTest, DelaysBeyondAnyDateAreLeftOut) {
    runTask(initNotifications(true));
    launchedAgo(60);
    // The first two overflow 64 bits when turned into seconds. The third just fits, at
    // 9223372036854720000 seconds, but not once it is turned into milliseconds, so a check on the
    // seconds alone would let it through.
    runWith(Json::array({{{"id", 1}, {"delay_time", "9223372036854775807"}},
                         {{"id", 2}, {"delay_time", "-9223372036854775807"}, {"delay_unit", "h"}},
                         {{"id", 3}, {"delay_time", "106751991167300"}, {"delay_unit", "d"}},
                         {{"id", 4}, {"delay_time", "1"}, {"delay_unit", "h"}}}));
    EXPECT_EQ(secondsFromNow(), (QList<qint64>{3600 - 60}));
}

// When the service refuses, nothing is stored and no event is sent. The id is still free, and the
// next run schedules it.
TEST_F(LocalNotificationsTest, OnlyAScheduledNotificationCountsAsShown) {
    runTask(initNotifications(true));
    service_->scheduleAnswer = false;
    runWith(Json::array({{{"id", 1}}}));
    EXPECT_EQ(stored(), Json::object());
    EXPECT_TRUE(events(QStringLiteral("notification_show")).empty());
    service_->scheduleAnswer = true;
    runWith(Json::array({{{"id", 1}}}));
    EXPECT_EQ(service_->scheduled.size(), 1);
}

// Shows the order inside a run. Permission comes first, and without it not even the old ones are
// cancelled. Cancelling comes before the list is read, so a broken list still clears what was
// scheduled earlier.
TEST_F(LocalNotificationsTest, NothingHappensWithoutPermissionOrWhenTheListIsBroken) {
    runTask(initNotifications(true));
    runTask(preferences().setPreference(QStringLiteral("storedNotifications"),
                                        QStringLiteral(R"({"4": true, "x": true})")));
    service_->enabledAnswer = false;
    runWith(Json::array({{{"id", 1}}}));
    EXPECT_TRUE(service_->scheduled.isEmpty());
    EXPECT_TRUE(service_->cancelled.isEmpty());

    service_->enabledAnswer = true;
    configure(Json{{"notification_list", "[{\"id\": 1, \"title\": 3}]"}});
    ASSERT_TRUE(runTask(scheduleConfiguredNotifications()));
    EXPECT_TRUE(service_->scheduled.isEmpty());
    EXPECT_EQ(service_->cancelled, (QList<qint64>{4, 0}));  // a text id cancels 0
    // After a failed read the stored map stays as it was, including the key that is no number.
    EXPECT_EQ(stored(), (Json{{"4", true}, {"x", true}}));
}

// Without consent the call does nothing and can be repeated later. Forcing skips the question of
// consent but not the check for being initialised already, so the last call leaves the count at 1.
TEST_F(LocalNotificationsTest, InitialisationWaitsForThePrivacyConsentUnlessForced) {
    runTask(initNotifications());
    EXPECT_EQ(service_->initializations, 0);
    EXPECT_FALSE(localNotifications.ref().notificationsInitialised);
    runTask(preferences().setPreferenceBool(QStringLiteral("privacyPolicyAgreed"), true));
    runTask(initNotifications());
    EXPECT_TRUE(localNotifications.ref().notificationsInitialised);
    runTask(initNotifications(true));
    EXPECT_EQ(service_->initializations, 1);
}

// A push that carries a notification stores its id as false, the same mark a shown entry gets, so
// the configured entry 31 is skipped. A push with data only and an empty id leave no mark.
TEST_F(LocalNotificationsTest, APushedIdKeepsItsEntryFromBeingShownUntilRemoved) {
    runTask(initNotifications(true));
    ASSERT_TRUE(runTask(backgroundPushHandler({true, Json{{"id", "31"}}})));
    ASSERT_TRUE(runTask(backgroundPushHandler({false, Json{{"id", "32"}}})));  // data only
    ASSERT_TRUE(runTask(markPushDelivered(Json(""))));
    EXPECT_EQ(stored(), (Json{{"31", false}}));
    runWith(Json::array({{{"id", 31}}}));
    EXPECT_TRUE(service_->scheduled.isEmpty());

    // This run schedules nothing but erases the mark, which frees the id for the run after it.
    runWith(Json::array({{{"id", 31}, {"disabled", "remove"}}}));
    runWith(Json::array({{{"id", 31}}}));
    EXPECT_EQ(service_->scheduled.size(), 1);
}

// The click event takes its title from what was scheduled under that id. Id 44 was never
// scheduled, so its title is empty, but its address opens all the same.
TEST_F(LocalNotificationsTest, ATapOpensThePayloadAndSendsTheScheduledTitle) {
    runTask(initNotifications(true));
    runWith(Json::array({{{"id", 3}, {"title", "Offer"}, {"url", "https://127.0.0.1/offer"}}}));
    ASSERT_TRUE(service_->tapHandler);
    clearEvents();

    service_->tapHandler({3, QString()});  // no url: nothing
    EXPECT_TRUE(events(QStringLiteral("notification_click")).empty());

    service_->tapHandler({3, QStringLiteral("https://127.0.0.1/offer")});
    service_->tapHandler({44, QStringLiteral("https://127.0.0.1/other")});
    // The handler is called without a task to wait on, and the launches arrive through the event
    // loop. The limit of 50 turns ends the wait if they never come.
    for (int turn = 0; turn < 50 && launcher_->launched().size() < 2; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(launcher_->launched().size(), 2);
    const auto clicks = events(QStringLiteral("notification_click"));
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0], (Json{{"id", 3}, {"title", "Offer"}}));
    EXPECT_EQ(clicks[1], (Json{{"id", 44}, {"title", ""}}));
}

// The tap that started the app goes through the same handling as a later one and logs one click.
TEST_F(LocalNotificationsTest, ALaunchByANotificationRunsItsTap) {
    runTask(initNotifications(true));
    service_->launch = platform::NotificationLaunchDetails{
        true, platform::NotificationTap{5, QStringLiteral("https://127.0.0.1/launch")}};
    ASSERT_TRUE(runTask(handleLaunchNotification()));
    EXPECT_EQ(events(QStringLiteral("notification_click")).size(), 1u);
}

}  // namespace
}  // namespace kestro::engagement
