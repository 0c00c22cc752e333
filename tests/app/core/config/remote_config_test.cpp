/*
 * Checks how remote configuration is read into values, applied to the application's state,
 * fetched, stored and refreshed by timer, with FakeConfigPorts in place of the outside world. The
 * fixture enters its own execution context and installs new ports for each test, then runs the
 * asynchronous calls to their end through apply() and fetch(). Tests set up
 * RemoteConfig::current() and the ports, run one of these calls, and compare both afterwards.
 * Where timing matters, a one-shot signal holds a request or step open while the test looks at the
 * state in between. The timer test stands outside the fixture, because it needs to run without an
 * entered context.
 */
#include "app/core/config/language_values.h"
#include "app/core/config/remote_config.h"
#include "tests/app/core/config/fake_config_ports.h"
#include "tests/support/run_task.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

using kestro::testing::runTask;
using kestro::testing::spinUntil;
using testing::configAnswer;
using testing::FakeConfigPorts;

FetchConfigOptions withState(QString state) {
    FetchConfigOptions options;
    options.state = std::move(state);
    return options;
}

// Passing nullopt leaves the choice to the fetch, which then goes by whether a host has answered;
// true or false settles it outright.
FetchConfigOptions withFallBack(std::optional<bool> fallBack) {
    FetchConfigOptions options;
    options.fallBackToStored = fallBack;
    return options;
}

// Asks for a request only when the server mark calls for one, and for the cached answer to be
// applied again when it does not.
FetchConfigOptions freshCacheReapplied() {
    FetchConfigOptions options;
    options.byServerMark = true;
    options.reapplyCached = true;
    return options;
}

class RemoteConfigTest : public ::testing::Test {
protected:
    ExecutionContext context_{QStringLiteral("test")};
    // Built from context_ and destroyed before it, which the declaration order ensures.
    ExecutionContext::Scope scope_{context_};
    std::shared_ptr<FakeConfigPorts> ports_ = std::make_shared<FakeConfigPorts>();

    void SetUp() override { setConfigPorts(ports_); }

    static RemoteConfig& config() { return RemoteConfig::current(); }

    // A task that does not finish is reported as a test failure and also returned as the error
    // "hung", so the caller need not unwrap a second optional.
    Result<void> apply(Json data, ApplyConfigOptions options = {}) {
        auto outcome = runTask(applyRemoteConfig(std::move(data), options));
        EXPECT_TRUE(outcome) << "applyRemoteConfig hung";
        return outcome ? *outcome : Result<void>(Error{"hung", "hung"});
    }

    // nullopt means that no error came out, not that a request was sent: a fetch skipped as fresh,
    // or because another one is running, also returns nullopt. Tests that care check ports_->calls
    // as well.
    std::optional<Error> fetch(FetchConfigOptions options = {}) {
        auto outcome = runTask(fetchRemoteConfig(std::move(options)));
        EXPECT_TRUE(outcome) << "fetchRemoteConfig hung";
        return outcome ? *outcome : std::optional<Error>(Error{"hung", "hung"});
    }
};

TEST_F(RemoteConfigTest, ExtractsValuesAsTexts) {
    // The C++ literal "a\\nb" holds a backslash followed by n, as a server would send it, and
    // extraction turns the pair into a real newline. Numbers, booleans, maps and lists become
    // their JSON text, so 15 is read back as "15"; null stays null.
    extractConfigValues(Json{{"config",
                              {{"lines", "a\\nb"},
                               {"space", "a&nbsp;b"},
                               {"number", 15},
                               {"double", 2.5},
                               {"flag", true},
                               {"map", {{"b", 1}, {"a", 2}}},
                               {"list", {1, "x"}},
                               {"none", nullptr}}},
                             {"const", {{"kv", {{"legacy", "1"}}}}}},
                        "zh_hans");
    const Json& values = config().values;
    EXPECT_EQ(values["lines"], "a\nb");
    EXPECT_EQ(values["space"], "a b");
    EXPECT_EQ(values["number"], "15");
    EXPECT_EQ(values["double"], "2.5");
    EXPECT_EQ(values["flag"], "true");
    EXPECT_EQ(values["map"], R"({"b":1,"a":2})");  // the server's order survives
    EXPECT_EQ(values["list"], R"([1,"x"])");
    EXPECT_TRUE(values["none"].is_null());
    EXPECT_FALSE(values.contains("legacy"));  // "config" wins over "const"
    EXPECT_EQ(values["currentLang"], "zh_hans");
    // A stored null reads as no value, the same as a missing key.
    EXPECT_EQ(config().value("none"), std::nullopt);

    // Without "config" the older "const"/"kv" form is read. Each extraction replaces the whole
    // set, so nothing from the first call is left; with neither form, only currentLang remains.
    extractConfigValues(Json{{"const", {{"kv", {{"legacy", "1"}}}}}}, "en");
    EXPECT_EQ(config().values, (Json{{"legacy", "1"}, {"currentLang", "en"}}));
    extractConfigValues(Json{{"other", 1}}, "en");
    EXPECT_EQ(config().values, (Json{{"currentLang", "en"}}));
}

TEST_F(RemoteConfigTest, AppliesCoreValues) {
    // The two old entries have different fates: isUpdating survives the apply, while "old" goes
    // when the new update information replaces it.
    config().updateInfo = Json{{"isUpdating", true}, {"old", 1}};
    // The masks below are matched against this channel. "web*" does not match, while both "seo*"
    // and "*" do; the expected masking comes from "seo*", since "*" carries "0".
    ports_->channel = QStringLiteral("seo_google");
    const auto applied = apply(Json{
        {"config",
         {{"api_version", "1"},
          {"app_review_switch", R"({"status":"1","macos":"all"})"},
          {"routing_modes", R"({"split_app":true,"split_domain":"dynamic"})"},
          {"node_region_masking", R"({"web*":"1","seo*":"true","*":"0"})"},
          {"anonymous_start_page", R"({"seo_*":null})"},
          {"official_web_domain", "kestro.example"},
          {"parlo_client_id", "chat-1"},
          {"popup_display_limit", "5"},
          {"session_timeout_duration", "30"}}},
        {"app_update", {{"version", "9.0"}}},
        {"const", {{"update", {{"version", "1.0"}}}}},
        {"last_modified", {{"config", 123}}}});
    ASSERT_TRUE(applied) << applied.error().message.toStdString();
    // The version comes from "app_update", which wins over the "1.0" under "const".
    EXPECT_EQ(config().updateInfo, (Json{{"isUpdating", true}, {"version", "9.0"}}));
    EXPECT_EQ(ports_->apiVersion, "1");
    EXPECT_TRUE(config().appReviewMode);
    EXPECT_EQ(config().routingModes["split_domain"], "dynamic");
    EXPECT_TRUE(config().nodeRegionMasked);
    // The pattern "seo_*" matches seo_google, and its null value stands for the page "login".
    EXPECT_EQ(config().anonymousStartPage, "login");
    EXPECT_EQ(config().officialWebDomain, "kestro.example");
    EXPECT_EQ(config().chatClientId, "chat-1");
    // The limit and the session timeout arrive as texts, "5" and "30", and are converted to
    // integers.
    EXPECT_EQ(config().popupDisplayLimit, 5);
    EXPECT_EQ(ports_->sessionTimeout, 30);
    ASSERT_FALSE(ports_->mergedMarks.empty());
    EXPECT_EQ(ports_->mergedMarks.back().first, (Json{{"config", 123}}));
    // The second member is the clear flag passed along with the marks.
    EXPECT_TRUE(ports_->mergedMarks.back().second);
}

// A malformed structured value leaves what its reader had; the rest of the apply goes on.
TEST_F(RemoteConfigTest, MalformedValuesKeepThePreviousState) {
    // Sets good values first, so that the broken ones below have something to leave in place.
    ASSERT_TRUE(apply(Json{{"config",
                            {{"routing_modes", R"({"split_app":true,"split_domain":"off"})"},
                             {"node_region_masking", R"({"seo":"1"})"},
                             {"anonymous_start_page", R"({"seo":"home"})"},
                             {"split_routing_popular_sites",
                              R"([{"name":"a","url":"a.example"}])"}}}}));
    // The server's entry has no logo, so one is put in by hand, as if it had been loaded later.
    config().popularSites[0]["logo"] = "data:a";

    // The values fail in different ways: text that is not JSON, an array where a map is needed,
    // and a list with an entry that is not an object.
    ASSERT_TRUE(apply(Json{{"config",
                            {{"routing_modes", "{broken"},
                             {"node_region_masking", "[1]"},
                             {"anonymous_start_page", "{"},
                             {"split_routing_popular_sites", R"([{"name":"a"}, 3])"},
                             {"popup_display_limit", "many"},
                             {"parlo_client_id", "after"}}}}));
    EXPECT_EQ(config().routingModes["split_domain"], "off");
    EXPECT_TRUE(config().nodeRegionMasked);
    EXPECT_EQ(config().anonymousStartPage, "home");
    // The list is refused as a whole. Had its first entry been taken, the site "a" would have lost
    // its url.
    ASSERT_EQ(config().popularSites.size(), 1u);
    EXPECT_EQ(config().popularSites[0]["url"], "a.example");
    // "many" is not a number and no limit was applied earlier in this test, so the limit reads 3.
    EXPECT_EQ(config().popupDisplayLimit, 3);
    // A plain value in the same configuration still takes effect, so the broken ones did not end
    // the apply.
    EXPECT_EQ(config().chatClientId, "after");

    // A well-formed list keeps the logos of entries with the same name.
    ASSERT_TRUE(apply(Json{{"config",
                            {{"split_routing_popular_sites",
                              R"([{"name":"b"},{"name":"a","url":"new"}])"}}}}));
    ASSERT_EQ(config().popularSites.size(), 2u);
    // Logos are carried over by name, not by position: "a" moves from index 0 to 1 and keeps its
    // logo while its url changes, and the new "b" starts with an empty one.
    EXPECT_EQ(config().popularSites[0]["logo"], "");
    EXPECT_EQ(config().popularSites[1]["logo"], "data:a");
    EXPECT_EQ(config().popularSites[1]["url"], "new");
}

TEST_F(RemoteConfigTest, UnmatchedChannelLeavesFlags) {
    // Both fields start with values that the entries below would change if they matched. The
    // channel is "seo", so "web" does not match, and neither does "SEO", because the comparison
    // respects case.
    config().nodeRegionMasked = true;
    config().anonymousStartPage = QStringLiteral("home");
    ASSERT_TRUE(apply(Json{{"config",
                            {{"node_region_masking", R"({"web":"0"})"},
                             {"anonymous_start_page", R"({"SEO":"x"})"}}}}));
    EXPECT_TRUE(config().nodeRegionMasked);
    EXPECT_EQ(config().anonymousStartPage, "home");
}

TEST_F(RemoteConfigTest, RunsRegisteredStepsInOrder) {
    std::vector<std::string> order;
    // Has to be a reference: the steps assigned below must land in the registry that the apply
    // reads, not in a copy.
    auto& steps = remoteConfigSteps();
    steps.applySplitConfig = [&] { order.push_back("split"); };
    steps.applyInternetTestConfig = [&] { order.push_back("internet"); };
    steps.applyRemoteLogSettings = [&] { order.push_back("log"); };
    steps.loadMenuConfig = [&] { order.push_back("menu"); };
    steps.screenShown = [&] { return true; };
    steps.refreshInAppMessages = [&] { order.push_back("messages"); };
    steps.refreshRegionNames = [&](QString, OptionalLimit) { order.push_back("regions"); };
    steps.loadTours = [&](QString, OptionalLimit) { order.push_back("tours"); };
    steps.applyConfiguredHostLists = [&] { order.push_back("hosts"); };
    // The body has no suspension point and a QCoro task starts at once, so "notifications" is
    // recorded as soon as the step is called. That gives it a fixed place before "ads" even though
    // this apply does not ask to wait for it.
    steps.scheduleConfiguredNotifications = [&]() -> QCoro::Task<> {
        order.push_back("notifications");
        co_return;
    };
    steps.clearFailedAdUnits = [&] { order.push_back("ads"); };
    ASSERT_TRUE(apply(Json{{"config", Json::object()}}));
    EXPECT_EQ(order, (std::vector<std::string>{"split", "internet", "log", "menu", "messages",
                                               "regions", "tours", "hosts", "notifications",
                                               "ads"}));

    // No screen: the screen loads are skipped.
    order.clear();
    // The apply asks this again on each run, so the new answer counts without registering the
    // other steps again.
    steps.screenShown = [] { return false; };
    ASSERT_TRUE(apply(Json{{"config", Json::object()}}));
    EXPECT_EQ(std::count(order.begin(), order.end(), "messages"), 0);
}

TEST_F(RemoteConfigTest, FailingUnguardedStepEndsTheApply) {
    bool hostsRan = false;
    // The menu step runs before the host lists, as the order test shows. The exception does not
    // leave the apply: it comes back as an error whose message contains the thrown text, and the
    // steps after it are not run.
    remoteConfigSteps().loadMenuConfig = [] { throw std::runtime_error("menu broke"); };
    remoteConfigSteps().applyConfiguredHostLists = [&] { hostsRan = true; };
    const auto applied = apply(Json{{"config", Json::object()}});
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().message.contains("menu broke"));
    EXPECT_FALSE(hostsRan);
}

TEST_F(RemoteConfigTest, WaitsForNotificationsWhenAsked) {
    auto release = std::make_shared<OneShotSignal>();
    bool scheduled = false;
    // A coroutine lambda reaches its captures through the closure object, so the registered step
    // must stay in place until the coroutine has ended.
    remoteConfigSteps().scheduleConfiguredNotifications = [&]() -> QCoro::Task<> {
        co_await release->wait();
        scheduled = true;
    };
    // The true asks the apply to wait for the scheduled notifications.
    auto task = applyRemoteConfig(Json{{"config", Json::object()}}, {"en", true, std::nullopt});
    // Running the event loop for 20 ms gives an apply that does not wait the chance to finish,
    // which the next check would catch.
    kestro::testing::spinFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(task.isReady());
    release->fire();
    auto outcome = runTask(std::move(task));
    ASSERT_TRUE(outcome);
    // Set after the signal and read after the apply has ended, so the apply did wait for the step
    // to complete.
    EXPECT_TRUE(scheduled);
}

TEST_F(RemoteConfigTest, IntervalRules) {
    // Ten minutes in the past and used as the base of the next time, so the expected differences
    // do not depend on when the test runs.
    const QDateTime lastFetch = QDateTime::currentDateTime().addSecs(-600);
    ports_->fetched["en"]["config"] = lastFetch;
    currentLanguage.set("en");
    struct Case {
        Json value;
        int want;
    };
    // Only a whole number above zero is taken as the interval in minutes. Zero, a negative, a
    // fraction, other text and null give 15.
    const Case cases[] = {{"0", 15}, {"-1", 15}, {"x", 15}, {nullptr, 15}, {"1.5", 15},
                          {"1", 1},  {"30", 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        extractConfigValues(Json{{"config", {{"config_update_interval", c.value}}}}, "en");
        updateConfigInterval();
        EXPECT_EQ(config().refreshIntervalMinutes, c.want);
        // Milliseconds are kept in the text because secsTo cuts off fractions: a next time that
        // had lost them could come out as 719 seconds instead of 720.
        const auto next = QDateTime::fromString(ports_->preferences.value("nextConfig"), Qt::ISODateWithMs);
        ASSERT_TRUE(next.isValid()) << ports_->preferences.value("nextConfig").toStdString();
        // The next time lies three minutes short of the interval, counted from the last fetch. An
        // interval of 30 gives 27 minutes or 1620 seconds, 15 gives 720, and 1 gives -120, a time
        // before the last fetch.
        EXPECT_EQ(lastFetch.secsTo(next), qint64(c.want - 3) * 60);
    }
}

TEST_F(RemoteConfigTest, FetchStoresCachesAndApplies) {
    ports_->user = Json{{"token", "t-1"}};
    ports_->answers["/api/v3/configurations"].push_back(
        configAnswer({{"greeting", "hi"}}, {{"last_modified", {{"config", 5}}}}));
    EXPECT_EQ(fetch(withState(QStringLiteral("boot"))), std::nullopt);
    ASSERT_EQ(ports_->calls.size(), 1u);
    const auto& call = ports_->calls[0];
    EXPECT_EQ(call.legacyPath, "/light/dispatch/v2?cmd=const");
    // The token comes from the user record and the state from the options. The fake records the
    // call as passed, so no language appears among the parameters.
    EXPECT_EQ(call.params, (Json{{"active", true}, {"token", "t-1"}, {"state", "boot"}}));
    EXPECT_EQ(config().text("greeting"), "hi");
    // A successful fetch leaves its answer in the memory cache for the language and in the
    // encrypted store, records the fetch time, and clears the running flag.
    EXPECT_TRUE(config().remoteConfigCache.contains("en"));
    EXPECT_TRUE(ports_->secureEntries.value("serverConfig").contains("greeting"));
    EXPECT_TRUE(ports_->fetchedAt("config", "en"));
    EXPECT_FALSE(ports_->inFlight.value("config"));

    // Fresh now: nothing is fetched; reapplying the cache restores the values.
    extractConfigValues(Json::object(), "en");
    EXPECT_EQ(fetch(freshCacheReapplied()), std::nullopt);
    EXPECT_EQ(ports_->calls.size(), 1u);
    EXPECT_EQ(config().text("greeting"), "hi");
}

// A newer server mark seen on any answer brings a fresh configuration; an older one does not.
TEST_F(RemoteConfigTest, ServerMarkRefresh) {
    // Two answers with different values of "v" show which request the configuration came from.
    ports_->answers["/api/v3/configurations"].push_back(configAnswer({{"v", "1"}}));
    ports_->answers["/api/v3/configurations"].push_back(configAnswer({{"v", "2"}}));
    ASSERT_EQ(fetch(), std::nullopt);
    // The refresher has to be registered by the time the first fetch ends, since the rest of the
    // test calls it directly.
    ASSERT_TRUE(ports_->configRefresher);
    // A mark 60 seconds before now is older than the fetch just made, so needsRefresh says no.
    ports_->marks["config"] = QDateTime::currentDateTime().addSecs(-60);
    ports_->configRefresher();
    // The refresher returns nothing to wait for, so the event loop runs briefly to let a mistaken
    // request show up in calls.
    kestro::testing::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(ports_->calls.size(), 1u);
    // This mark lies after the fetch time, so the value is due and the second queued answer is
    // taken.
    ports_->marks["config"] = QDateTime::currentDateTime().addSecs(60);
    ports_->configRefresher();
    EXPECT_TRUE(spinUntil([&] { return config().text("v") == "2"; }));
}

TEST_F(RemoteConfigTest, FailedFetchFallsBackToTheStoredAnswer) {
    // The encrypted entry holds the answer's inner object, with status and config at the top and
    // no "data" around them.
    ports_->secureEntries["serverConfig"] = R"({"status":"ok","config":{"stored":"yes"}})";
    struct Case {
        std::optional<bool> fallBack;
        bool hostAnswered;
        bool wantStored;
    };
    // An explicit choice wins whatever the host state. Without one, the stored answer serves only
    // while no host has answered: the third case falls back and the fourth returns the error.
    const Case cases[] = {{true, true, true},    {false, false, false}, {std::nullopt, false, true},
                          {std::nullopt, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "fallBack " << (c.fallBack ? int(*c.fallBack) : -1)
                                        << " host " << c.hostAnswered);
        // Clears what the case before applied, so "stored" reads "yes" only if this fetch brought
        // it in.
        extractConfigValues(Json::object(), "en");
        // Set away from "3", so that the return to "3" after a failure without fallback is
        // visible. No answers are queued, so each request fails with code 9500.
        ports_->apiVersion = QStringLiteral("1");
        ports_->fetched.clear();
        ports_->hostAnswered = c.hostAnswered;
        const auto error = fetch(withFallBack(c.fallBack));
        EXPECT_EQ(!error, c.wantStored);
        EXPECT_EQ(config().text("stored"), c.wantStored ? "yes" : "");
        if (!c.wantStored) {
            EXPECT_EQ(error->code, "9500");
            EXPECT_EQ(ports_->apiVersion, "3");
        }
        // The running flag must be cleared on failure too; left set, it would make needsRefresh
        // refuse later fetches.
        EXPECT_FALSE(ports_->inFlight.value("config"));
    }
}

TEST_F(RemoteConfigTest, RefusedAnswerIsAnError) {
    // The request itself succeeds here, but the status inside the data refuses it. The reason
    // becomes the error message, and nothing is stored that a later fallback could pick up.
    ports_->answers["/api/v3/configurations"].push_back(
        Json{{"data", {{"status", "fail"}, {"reason", "banned"}}}});
    const auto error = fetch(withFallBack(false));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "banned");
    EXPECT_FALSE(ports_->secureEntries.contains("serverConfig"));
}

TEST_F(RemoteConfigTest, OverlappingFetchIsSkipped) {
    ports_->gate = std::make_shared<OneShotSignal>();
    ports_->answers["/api/v3/configurations"].push_back(configAnswer({{"a", "1"}}));
    // The task starts at once and runs to the gate, by which time the running flag is set. The
    // second fetch sees that flag and returns with no error and no request of its own.
    auto first = fetchRemoteConfig();
    auto second = runTask(fetchRemoteConfig());
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, std::nullopt);
    EXPECT_EQ(ports_->calls.size(), 1u);
    // Only now can the first request take the one queued answer.
    ports_->gate->fire();
    auto done = runTask(std::move(first));
    ASSERT_TRUE(done);
    EXPECT_EQ(config().text("a"), "1");
}

TEST_F(RemoteConfigTest, LanguageChangeDuringFetchEndsWithTheNewLanguage) {
    currentLanguage.set("en");
    ports_->configByLanguage["en"] = configAnswer({{"title", "hello"}});
    ports_->configByLanguage["zh_hans"] = configAnswer({{"title", "你好"}});
    // Holds the first request after it has noted "en" as its language, so the switch below falls
    // between request and answer.
    ports_->gate = std::make_shared<OneShotSignal>();
    auto task = fetchRemoteConfig();
    ASSERT_TRUE(spinUntil([&] { return ports_->calls.size() == 1; }));
    currentLanguage.set("zh_hans");
    // The gate stays set, so the repeated request waits on the same signal, which has already
    // fired.
    ports_->gate->fire();
    auto done = runTask(std::move(task));
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, std::nullopt);
    EXPECT_EQ(config().text("title"), "你好");
    EXPECT_EQ(config().text("currentLang"), "zh_hans");
    // The English answer does not end the fetch: finding the language changed, it asks again for
    // zh_hans, and that answer is the one applied.
    EXPECT_EQ(ports_->callLanguages, (std::vector<QString>{"en", "zh_hans"}));
}

// The refresh timer belongs to the interface's context only.
TEST(RemoteConfigTimer, StartsOnlyInTheInterfaceContext) {
    {
        // The inner block limits the worker context to these checks; what follows runs with no
        // scope entered, which is the interface's own state.
        ExecutionContext worker(QStringLiteral("worker"));
        ExecutionContext::Scope scope(worker);
        startConfigRefreshTimer();
        EXPECT_FALSE(RemoteConfig::current().refreshTimer);
    }
    auto& config = RemoteConfig::current();
    auto ports = std::make_shared<FakeConfigPorts>();
    setConfigPorts(ports);
    // An hour is well past the 30 minutes set below, so the first check finds the configuration
    // due.
    ports->fetched["en"]["config"] = QDateTime::currentDateTime().addSecs(-3600);
    ports->answers["/api/v3/configurations"].push_back(configAnswer({{"ticked", "yes"}}));
    // Shortens the pause between checks to 10 ms, so the test need not wait for the normal one.
    config.limits.refreshCheck = std::chrono::milliseconds(10);
    config.refreshIntervalMinutes = 0;
    extractConfigValues(Json{{"config", {{"config_update_interval", "30"}}}}, "en");
    // Reads the extracted "30" and leaves the refresh timer running, which the next two checks
    // confirm.
    updateConfigInterval();
    ASSERT_TRUE(config.refreshTimer);
    EXPECT_TRUE(config.refreshTimer->isActive());
    // The last fetch is an hour old, beyond the 30-minute interval: a tick fetches.
    EXPECT_TRUE(spinUntil([&] { return config.text("ticked") == "yes"; }));
    // Stopped before the ports are removed, so that no later tick starts a fetch without them.
    config.refreshTimer->stop();
    setConfigPorts(nullptr);
    // This state belongs to no fixture and outlives the test, so it is put back to its defaults,
    // shortened limit included, for the tests that follow.
    config = RemoteConfig{};
}

}  // namespace
}  // namespace kestro::core
