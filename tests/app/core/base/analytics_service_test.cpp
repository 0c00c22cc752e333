/*
 * Follows analytics data from the caller to the back-end: values are cleaned, the bundle id
 * decides whether a back-end exists, and repeated or failing updates must not leak out. Fixture
 * tests begin with withBundle(), which installs the package info and a back-end maker and then
 * creates the service. The recording back-end and the test share one log, so what was sent is read
 * there, while the service's own maps are read from the service.
 */
#include "app/core/base/analytics_service.h"

#include "app/core/base/app_log.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/service_registry.h"
#include "app/platform/package_info.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

using testing::runTask;

// Length is counted in UTF-16 units, as is the 100-unit limit checked below.
QString text(int units) { return QString(units, QLatin1Char('x')); }

// Runs each value through both cleaning modes. Both turn booleans into 1 or 0 and cut strings at
// 100 units. They differ for null, lists and maps: an event gets them as text, while a default
// parameter keeps them as they are.
TEST(SanitizeEventParameters, ValueRules) {
    const QString emoji = QStringLiteral("😀");  // one pair, two units
    // The emoji takes units 100 and 101, so a plain cut at 100 would leave half a pair; the whole
    // pair is dropped and 99 units remain. With 98 units in front, the pair ends exactly at 100
    // and stays.
    const QString pairAtTheCut = text(99) + emoji + QStringLiteral("tail");
    struct Case {
        const char* name;
        Json value;
        Json event;
        Json asDefault;
    };
    const Case cases[] = {
        {"true", true, 1, 1},
        {"false", false, 0, 0},
        {"integer", 42, 42, 42},
        {"double", 1.5, 1.5, 1.5},
        {"short text", "abc", "abc", "abc"},
        {"null", nullptr, "null", nullptr},
        {"list", Json::array({1, "a"}), R"([1,"a"])", Json::array({1, "a"})},
        {"map", Json{{"k", true}}, R"({"k":true})", Json{{"k", true}}},
        {"150 units", toStd(text(150)), toStd(text(100)), toStd(text(100))},
        {"100 units", toStd(text(100)), toStd(text(100)), toStd(text(100))},
        {"pair across the cut", toStd(pairAtTheCut), toStd(text(99)), toStd(text(99))},
        {"pair before the cut", toStd(text(98) + emoji + QStringLiteral("tail")),
         toStd(text(98) + emoji), toStd(text(98) + emoji)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleaning changes its argument, so each mode starts from a fresh object built from the
        // case's value.
        Json event{{"v", c.value}};
        const auto cleaned = sanitizeEventParameters(event);
        ASSERT_TRUE(cleaned);
        EXPECT_EQ((*cleaned)["v"], c.event);
        EXPECT_EQ(event["v"], c.event);  // in place
        Json defaults{{"v", c.value}};
        // In default mode the function returns no map, even on success; the result is found only
        // in the changed argument.
        EXPECT_EQ(sanitizeEventParameters(defaults, true), std::nullopt);
        EXPECT_EQ(defaults["v"], c.asDefault);
    }
}

class AnalyticsServiceTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so context_ is complete when the scope enters
    // it.
    AnalyticsServiceTest() : scope_(context_) {}
    // Returns null when the creation task gives no result, which is why callers assert on the
    // pointer before using it.
    std::unique_ptr<AnalyticsService> withBundle(const QString& bundleId) {
        auto& registry = services();
        registry.setAllowReassignment(true);
        registry.registerInstance(std::make_unique<platform::PackageInfo>(
            platform::PackageInfo{{}, QStringLiteral("1.0.0"), QStringLiteral("1"), bundleId}));
        // Captures a copy of the shared pointer and not the fixture, so the maker stays usable
        // whatever happens to the fixture. It has to be set before create() runs.
        setAnalyticsBackendMaker([log = log_](const CloudAppOptions&) {
            return std::make_unique<RecordingAnalyticsBackend>(log);
        });
        auto made = runTask(AnalyticsService::create());
        return made ? std::move(*made) : nullptr;
    }

    ExecutionContext context_{QStringLiteral("analytics-test")};
    ExecutionContext::Scope scope_;
    std::shared_ptr<RecordingAnalyticsBackend::Log> log_ =
        std::make_shared<RecordingAnalyticsBackend::Log>();
};

TEST_F(AnalyticsServiceTest, KnownBuildSendsCleanedEventsAndSetsTypeOnCreation) {
    auto service = withBundle(QStringLiteral("com.quorvane.macos"));
    ASSERT_TRUE(service && service->hasBackend());
    // Creation alone has already sent one property, before the test logs anything. The size is
    // asserted because the next lines index into the list.
    ASSERT_EQ(log_->userProperties.size(), 1u);
    EXPECT_EQ(log_->userProperties[0].first, QStringLiteral("type"));
    EXPECT_EQ(log_->userProperties[0].second, std::nullopt);

    service->logAnalyticsEvent(QStringLiteral("connect"), Json{{"ok", true}, {"n", nullptr}});
    service->logAnalyticsEvent(QStringLiteral("plain"));
    ASSERT_EQ(log_->events.size(), 2u);
    EXPECT_EQ(log_->events[0].parameters, (Json{{"ok", 1}, {"n", "null"}}));
    // An event logged without parameters arrives with none at all, not with an empty map.
    EXPECT_EQ(log_->events[1].parameters, std::nullopt);

    service->setAnalyticsUserId(QStringLiteral("u1"));
    // The user id goes two ways: into the local map under "uid" and to the back-end as an id of
    // its own.
    EXPECT_EQ(service->userProperties()["uid"], "u1");
    ASSERT_EQ(log_->userIds.size(), 1u);
}

TEST_F(AnalyticsServiceTest, UnknownBuildReachesNoBackendButKeepsLocalMaps) {
    auto service = withBundle(QStringLiteral("org.example.unknown"));
    ASSERT_TRUE(service);
    EXPECT_FALSE(service->hasBackend());
    service->logAnalyticsEvent(QStringLiteral("e"), Json{{"a", 1}});
    service->setDefaultEventParameters(Json{{"lang_code", "en"}, {"test_hub", nullptr}});
    service->setAnalyticsUserProperty(QStringLiteral("user_type"), QStringLiteral("vip"));
    // The installed maker would have returned a recording back-end, so an empty log shows that
    // these calls stopped inside the service.
    EXPECT_TRUE(log_->events.empty() && log_->defaults.empty() && log_->userProperties.empty());
    EXPECT_EQ(service->defaultParameters(), (Json{{"lang_code", "en"}, {"test_hub", nullptr}}));
    EXPECT_EQ(service->userProperties()["user_type"], "vip");
}

TEST_F(AnalyticsServiceTest, DefaultNoneIsSentAsNoneAndBooleansAsNumbers) {
    auto service = withBundle(QStringLiteral("com.quorvane.macos"));
    service->setDefaultEventParameters(Json{{"test_hub", nullptr}, {"connected", true}});
    ASSERT_EQ(log_->defaults.size(), 1u);
    // Null stays null here, whereas the same value in an event is sent as the text "null".
    EXPECT_EQ(log_->defaults[0], (Json{{"test_hub", nullptr}, {"connected", 1}}));
}

TEST_F(AnalyticsServiceTest, PublishingTheSameValueTwiceSendsOneUpdate) {
    auto service = withBundle(QStringLiteral("com.quorvane.macos"));
    service->publishGlobalProperty("lang_code", "en");
    service->publishGlobalProperty("lang_code", "en");
    service->publishGlobalProperty("connected", true, false);
    service->publishGlobalProperty("connected", true, false);
    service->publishGlobalProperty("lang_code", "zh_hans");
    // The second and fourth calls repeat the value already published for their key and are
    // dropped. That leaves "en", the connected flag and "zh_hans" as three updates.
    ASSERT_EQ(log_->defaults.size(), 3u);
    // An update carries only the key that changed; the connected flag is not sent again with it.
    EXPECT_EQ(log_->defaults[2], (Json{{"lang_code", "zh_hans"}}));
    // Publishing also feeds the attributes kept for logging, with the latest value winning.
    EXPECT_EQ(logAttributes()["lang_code"], "zh_hans");
}

// A failing back-end never reaches the caller.
class ThrowingBackend : public AnalyticsBackend {
public:
    void logEvent(const QString&, const std::optional<Json>&) override {
        throw std::runtime_error("x");
    }
    void setDefaultEventParameters(const Json&) override { throw std::runtime_error("x"); }
    void setUserProperty(const QString&, const std::optional<QString>&) override {
        throw std::runtime_error("x");
    }
    void setUserId(const std::optional<QString>&) override { throw std::runtime_error("x"); }
};

TEST(AnalyticsServiceFailures, BackendErrorsAreDropped) {
    // Built directly with the back-end instead of through create(), so neither package info nor a
    // back-end maker plays a part.
    AnalyticsService service(std::make_unique<ThrowingBackend>());
    EXPECT_NO_THROW(service.logAnalyticsEvent(QStringLiteral("e"), Json{{"a", 1}}));
    EXPECT_NO_THROW(service.setDefaultEventParameters(Json{{"a", 1}}));
    EXPECT_NO_THROW(service.setAnalyticsUserProperty(QStringLiteral("p"), std::nullopt));
    EXPECT_NO_THROW(service.setAnalyticsUserId(QStringLiteral("u")));
}

}  // namespace
}  // namespace kestro::core
