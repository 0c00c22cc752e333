/*
 * Checks the parental lock from the flags on a single site up to the filtered map and the saved
 * setting. While the lock is off, the filter hands back the map it was given; while it is on, it
 * builds a reduced map and remembers it for that map object until the lock is switched off.
 * Switching also saves the flag in two places, logs an event and emits a signal. The writes are
 * only started by the call, so tests let the event loop run before they read them back.
 */
#include "app/engagement/parental_lock_state.h"

#include "tests/app/engagement/engagement_fixture.h"

#include <QSignalSpy>

namespace kestro::engagement::testing {

namespace {

using kestro::testing::runTask;
using Json = core::Json;
using Shape = std::vector<std::pair<QString, QStringList>>;

// Sites by title: "r…" restricts its categories, "x…" is for adults, anything else is plain.
core::TopSitePtr lockTestSite(const QString& title) {
    Json site = {{"title", core::toStd(title)}};
    // The first part says no and only the second restricts, so the filter tests also depend on
    // every part being read.
    if (title.startsWith(QLatin1Char('r'))) site["field_category_restricted"] = "no|1";
    if (title.startsWith(QLatin1Char('x'))) site["field_age_restricted"] = "Yes";
    return std::make_shared<const Json>(std::move(site));
}

// A map over shared sites: the same title is the same object in every category.
core::TopSitesMapPtr lockTestMap(const Shape& shape) {
    QHash<QString, core::TopSitePtr> sites;
    auto map = std::make_shared<core::TopSitesMap>();
    for (const auto& [name, titles] : shape) {
        core::TopSiteList list;
        for (const QString& title : titles) {
            // A featured site and its copy in a category are one object, so they match whether
            // sites are compared by address or by content.
            if (!sites.contains(title)) sites.insert(title, lockTestSite(title));
            list.append(sites.value(title));
        }
        map->categories.push_back({name, list});
    }
    return map;
}

// Reduces a map to names and titles, so results compare by value. Order counts, both of the
// categories and of the sites in them.
Shape shapeOf(const core::TopSitesMap& map) {
    Shape shape;
    for (const auto& category : map.categories) {
        QStringList titles;
        for (const auto& site : category.sites) titles.append(core::jsonString(*site, "title"));
        shape.push_back({category.name, titles});
    }
    return shape;
}

}  // namespace

class ParentalLockStateTest : public EngagementTest {
protected:
    // Lets the writes that were started run.
    static void settle() {
        // Several rounds, because handling one event may queue the next step of a write.
        for (int round = 0; round < 20; ++round) QCoreApplication::processEvents();
    }
    // Settles first, as setParentalLock returns before its write is done. A read that gave no
    // answer and an entry that does not exist both come back as nullopt.
    std::optional<QString> secureEntry() {
        settle();
        return runTask(core::secureStoreRead(kParentalLockKey)).value_or(std::nullopt);
    }

    // Built before the test body, with no preference set by the test, so it starts switched off.
    ParentalLockState lock_;
};

// The category flag is a list split at "|" and ",", with spaces trimmed, and one yes among the
// parts is enough: "no| yes " restricts. The age flag is a single value, so "1|1" is not a yes.
// The number 1 counts like its text, and null counts as no flag.
TEST_F(ParentalLockStateTest, RestrictionFlagsReadEveryPart) {
    const std::vector<std::pair<Json, bool>> categoryFlags = {
        {Json::object(), false},
        {{{"field_category_restricted", "false,1"}}, true},
        {{{"field_category_restricted", "no| yes "}}, true},
        {{{"field_category_restricted", "false|0,off"}}, false},
        {{{"field_category_restricted", ""}}, false},
        {{{"field_category_restricted", 1}}, true},
        {{{"field_category_restricted", nullptr}}, false},
    };
    for (const auto& [site, restricted] : categoryFlags) {
        SCOPED_TRACE(site.dump());
        EXPECT_EQ(hasRestrictedCategoryFlag(site), restricted);
    }
    const std::vector<std::pair<Json, bool>> ageFlags = {
        {Json::object(), false},
        {{{"field_age_restricted", "YES"}}, true},
        {{{"field_age_restricted", true}}, true},
        {{{"field_age_restricted", "0"}}, false},
        {{{"field_age_restricted", "1|1"}}, false},
    };
    for (const auto& [site, adult] : ageFlags) {
        SCOPED_TRACE(site.dump());
        EXPECT_EQ(isAgeRestrictedSite(site), adult);
    }
    // A missing list and an empty one both count as having nothing restricted.
    EXPECT_FALSE(containsRestrictedSites(nullptr));
    const core::TopSiteList empty;
    EXPECT_FALSE(containsRestrictedSites(&empty));
    const core::TopSiteList plain = {lockTestSite("a"), lockTestSite("b")};
    EXPECT_FALSE(containsRestrictedSites(&plain));
    const core::TopSiteList adult = {lockTestSite("a"), lockTestSite("x1")};
    EXPECT_TRUE(containsRestrictedSites(&adult));
    const core::TopSiteList flagged = {lockTestSite("r1")};
    EXPECT_TRUE(containsRestrictedSites(&flagged));
}

// A category goes entirely when one of its sites is flagged, whereas adult sites are taken out one
// by one. In the first case "r1" removes A; the featured "a" was listed only there and goes too,
// while "b" is in no other category and stays. A category left without sites is dropped,
// "featured" included.
TEST_F(ParentalLockStateTest, TheLockHidesRestrictedCategoriesAndAdultSites) {
    struct Case {
        const char* name;
        Shape input;
        Shape shown;
    };
    const std::vector<Case> cases = {
        {"a flagged site drops its category and a featured site listed only there",
         {{"featured", {"a", "b"}}, {"A", {"a", "r1"}}, {"B", {"c"}}},
         {{"featured", {"b"}}, {"B", {"c"}}}},
        {"a featured site in no other category stays unless it is for adults",
         {{"featured", {"solo", "x1"}}, {"A", {"c"}}},
         {{"featured", {"solo"}}, {"A", {"c"}}}},
        {"a featured site also in a kept category stays",
         {{"featured", {"a"}}, {"A", {"a", "r1"}}, {"B", {"a"}}},
         {{"featured", {"a"}}, {"B", {"a"}}}},
        {"adult sites leave their category; a category of only adult sites goes",
         {{"A", {"x1", "b"}}, {"B", {"x2", "x3"}}},
         {{"A", {"b"}}}},
        {"nothing left gives an empty map", {{"featured", {"a"}}, {"A", {"a", "r2"}}}, {}},
        {"the order of the input holds, featured wherever it is",
         {{"B", {"b"}}, {"featured", {"f"}}, {"A", {"a"}}},
         {{"B", {"b"}}, {"featured", {"f"}}, {"A", {"a"}}}},
    };
    // One lock serves all rows. It remembers its last result by map, so each row builds a map of
    // its own.
    lock_.setParentalLock(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shapeOf(*lock_.filterRestrictedSites(lockTestMap(c.input))), c.shown);
    }
}

TEST_F(ParentalLockStateTest, TheFilterKeepsItsLastResultForTheSameMap) {
    const auto sites = lockTestMap({{"featured", {"a"}}, {"A", {"a", "r1"}}, {"B", {"c"}}});
    // Off: the very map given.
    EXPECT_EQ(lock_.filterRestrictedSites(sites), sites);

    lock_.setParentalLock(true);
    const auto first = lock_.filterRestrictedSites(sites);
    // Shared pointers compare by address, so these checks ask whether it is the same object;
    // shapeOf is used where the content matters.
    EXPECT_NE(first, sites);
    EXPECT_EQ(lock_.filterRestrictedSites(sites), first);
    // The same content in another object is filtered anew.
    const auto copy = std::make_shared<const core::TopSitesMap>(*sites);
    const auto second = lock_.filterRestrictedSites(copy);
    EXPECT_NE(second, first);
    EXPECT_EQ(shapeOf(*second), shapeOf(*first));
    // Off clears the memo; on again computes a new result.
    lock_.setParentalLock(false);
    EXPECT_EQ(lock_.filterRestrictedSites(copy), copy);
    lock_.setParentalLock(true);
    const auto third = lock_.filterRestrictedSites(copy);
    // The second result is still held here, so its address cannot have been reused and the
    // difference proves a new computation.
    EXPECT_NE(third, second);
    // A goes because of "r1", the featured "a" goes with it, and the emptied "featured" is
    // dropped, which leaves B.
    EXPECT_EQ(shapeOf(*third), (Shape{{"B", {"c"}}}));
}

TEST_F(ParentalLockStateTest, SwitchingStoresLogsAndNotifiesOnlyOnAChange) {
    EXPECT_FALSE(lock_.enabled());
    QSignalSpy changes(&lock_, &ParentalLockState::changed);
    // Setting the value it already has does nothing: no signal and no event.
    lock_.setParentalLock(false);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(events(QStringLiteral("parental_lock")).empty());

    lock_.setParentalLock(true);
    EXPECT_TRUE(lock_.enabled());
    EXPECT_EQ(changes.count(), 1);
    // Booleans go out as 1 or 0.
    EXPECT_EQ(events(QStringLiteral("parental_lock")), (std::vector<Json>{{{"value", 1}}}));
    EXPECT_EQ(secureEntry(), QStringLiteral("true"));
    // Read after secureEntry, which has let the pending writes run. Before that the preference
    // might not be there yet.
    EXPECT_EQ(preferences().getPreferenceBool(kParentalLockKey), true);

    lock_.setParentalLock(true);
    EXPECT_EQ(changes.count(), 1);
    lock_.setParentalLock(false);
    EXPECT_EQ(changes.count(), 2);
    // Switching off stores "false" and does not remove the entry.
    EXPECT_EQ(secureEntry(), QStringLiteral("false"));
    EXPECT_EQ(preferences().getPreferenceBool(kParentalLockKey), false);
    // Four calls, but only two changed the value.
    EXPECT_EQ(events(QStringLiteral("parental_lock")).size(), 2u);
}

TEST_F(ParentalLockStateTest, TheFlagAndCountComeFromThePreferences) {
    ASSERT_TRUE(runTask(preferences().setPreferenceBool(kParentalLockKey, true)).value_or(false));
    // Created after the preference was written, so it comes up switched on without a call to
    // setParentalLock.
    ParentalLockState stored;
    EXPECT_TRUE(stored.enabled());
    // A count that was never saved reads as zero.
    EXPECT_EQ(stored.readParentalLockPopupCount(), 0);
    stored.setParentalLockPopupCount(2);
    settle();
    EXPECT_EQ(stored.readParentalLockPopupCount(), 2);
    EXPECT_EQ(preferences().getPreferenceInt(kParentalLockPopupCountKey), 2);
}

}  // namespace kestro::engagement::testing
