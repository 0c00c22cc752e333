/*
 * Checks how served site records become a map from category to ordered site lists, and how the
 * translator holds one such map per language. The first tests call buildTopSites and
 * normaliseTopSite on plain JSON. The load tests put an answer in the service's table, run
 * loadTopSites and compare map pointers: the same pointer means the map was left alone, another
 * one means it was swapped whole. The last test counts the logo downloads that a built map sets
 * off.
 */
#include "app/engagement/top_sites.h"

#include "app/core/config/translator.h"
#include "app/engagement/parental_lock_state.h"
#include "tests/app/engagement/engagement_fixture.h"

#include <QSignalSpy>

namespace kestro::engagement::testing {

namespace {

using kestro::testing::runTask;
using Json = core::Json;

// The filter cases below lean on the first two values: "BRIX" in field_apps lets a record through,
// and "se*" in field_exclude_channels drops it because it matches "seo".
const WebContentAudience kTopSitesAudience{QStringLiteral("brix"), QStringLiteral("seo"),
                                           QStringLiteral("2.0.0")};

// The link is derived from the title, so two items with the same title count as the same site
// unless `extra` gives another link.
Json topSiteItem(const char* title, const char* categories, Json extra = Json::object()) {
    Json item = {{"title", title},
                 {"field_links", std::string("https://") + title + ".example/"},
                 {"field_category", categories}};
    // Applied last, so a field in `extra` replaces the default of the same name.
    item.update(extra);
    return item;
}

// A category that is not in the map gives an empty list.
QStringList titlesOf(const core::TopSitesMap& map, const QString& category) {
    QStringList titles;
    if (const auto* sites = map.find(category)) {
        for (const auto& site : *sites) titles.append(core::jsonString(*site, "title"));
    }
    return titles;
}

}  // namespace

class TopSitesTest : public EngagementTest {
protected:
    core::Translator& translator() { return core::Translator::instance(); }

    // A later call for the same language replaces the answer, which is how a test changes what the
    // server holds between two loads.
    void serveTopSites(const Json& items, const QString& language = QStringLiteral("en")) {
        service_.webContents().set(kTopSitesContentType, language, {items.dump().c_str()});
    }
};

TEST_F(TopSitesTest, RecordsAreGroupedByCategoryWithFeaturedFirst) {
    struct Case {
        const char* name;
        std::vector<Json> items;
        QStringList order;
    };
    // "featured" leads the names even if the promoted site is not the first record: "one" gives A
    // and B, then the promoted "two" adds C, and the order is featured, A, B, C. Promotion is
    // accepted as true, "1" or "yes" in any case. Category names lose their markup and outer
    // spaces, and blank parts are dropped, so "<b>A</b>||&amp;B|  " gives A and &B.
    const std::vector<Case> cases = {
        {"a promoted site in two categories",
         {topSiteItem("one", "A|B", {{"promote", "YeS"}})},
         {"featured", "A", "B"}},
        {"no promoted site: no featured key", {topSiteItem("one", "A")}, {"A"}},
        {"first appearance orders the categories",
         {topSiteItem("one", "A | B"), topSiteItem("two", "C|A", {{"promote", true}})},
         {"featured", "A", "B", "C"}},
        {"empty parts and markup in the categories",
         {topSiteItem("one", "<b>A</b>||&amp;B|  ")},
         {"A", "&B"}},
        {"a site of no category and no promotion is nowhere", {topSiteItem("one", "")}, {}},
        {"sites for another app or an excluded channel are skipped",
         {topSiteItem("one", "A", {{"field_apps", "other|else"}}),
          topSiteItem("two", "B", {{"field_apps", "BRIX"}}),
          topSiteItem("three", "C", {{"field_exclude_channels", "se*"}})},
         {"B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buildTopSites(c.items, kTopSitesAudience)->names(), c.order);
    }

    // One promoted site is one object in every list.
    const auto shared =
        buildTopSites({topSiteItem("one", "A|B", {{"promote", "1"}})}, kTopSitesAudience);
    const auto* featured = shared->find(QStringLiteral("featured"));
    // Stops the test before the pointer is used if the list is missing or has another size.
    ASSERT_TRUE(featured && featured->size() == 1);
    // This compares pointers, so an equal copy of the record would fail.
    EXPECT_EQ(shared->find(QStringLiteral("A"))->first(), featured->first());
    EXPECT_EQ(shared->find(QStringLiteral("B"))->first(), featured->first());
}

// Two records are the same site when title and link both agree. In a category that already lists
// the site, the earlier record stays and takes over the later one's restriction.
TEST_F(TopSitesTest, ARepeatedSiteIsListedOnceAndPassesItsRestrictionOn) {
    Json first = topSiteItem("dup", "A|B");
    Json second = topSiteItem("dup", "A|C", {{"field_category_restricted", "1"}, {"nid", 2}});
    const auto sites = buildTopSites({first, second}, kTopSitesAudience);
    EXPECT_EQ(sites->names(), (QStringList{"A", "B", "C"}));
    ASSERT_EQ(sites->find(QStringLiteral("A"))->size(), 1);
    const auto kept = sites->find(QStringLiteral("A"))->first();
    // Only the second record has a nid, so its absence shows that the first was kept.
    EXPECT_FALSE(kept->contains("nid"));
    // The restriction came in as "1" and is stored in a form that reads as "true".
    EXPECT_EQ(core::jsonString(*kept, "field_category_restricted"), QStringLiteral("true"));
    // B is named by the first record alone, yet its entry carries the restriction too, being the
    // same object as in A.
    EXPECT_EQ(sites->find(QStringLiteral("B"))->first(), kept);
    // The second is new in C, so it is listed there.
    EXPECT_EQ(core::jsonString(*sites->find(QStringLiteral("C"))->first(), "nid"),
              QStringLiteral("2"));

    // The same title with another link is another site.
    const auto distinct = buildTopSites(
        {topSiteItem("dup", "A"), topSiteItem("dup", "A", {{"field_links", "https://b.example/"}})},
        kTopSitesAudience);
    EXPECT_EQ(titlesOf(*distinct, QStringLiteral("A")), (QStringList{"dup", "dup"}));
}

TEST_F(TopSitesTest, RecordsKeepTextTitlesAndTheirFirstLink) {
    const auto site = normaliseTopSite({{"title", "<b>Tom &amp; Jerry</b>"},
                                        {"field_links", "https://a.example/x|https://b.example/"},
                                        {"field_logo", "https://a.example/logo.png"},
                                        {"field_extra", 7}});
    // Tags are removed and entities decoded; of several links split by "|" the first is kept, and
    // fields the function has no rule for pass through unchanged.
    EXPECT_EQ(core::jsonString(site, "title"), QStringLiteral("Tom & Jerry"));
    EXPECT_EQ(core::jsonString(site, "field_links"), QStringLiteral("https://a.example/x"));
    EXPECT_EQ(core::jsonString(site, "field_logo"), QStringLiteral("https://a.example/logo.png"));
    EXPECT_EQ(site.at("field_extra"), Json(7));

    // A link that is not text becomes null instead of "42". A missing logo stays missing and is
    // not added as null.
    const auto numeric = normaliseTopSite({{"field_links", 42}});
    EXPECT_TRUE(numeric.at("field_links").is_null());
    EXPECT_EQ(core::jsonString(numeric, "title"), QString());
    EXPECT_FALSE(numeric.contains("field_logo"));
}

TEST_F(TopSitesTest, LoadsSwapTheMapWholeAndFailuresKeepIt) {
    useTestService();
    auto& table = service_.webContents();
    serveTopSites(Json::array({topSiteItem("one", "A", {{"promote", "yes"}})}));
    QSignalSpy notified(&translator(), &core::Translator::changed);

    // True also comes back below when a load is skipped or fails, so the result does not tell
    // whether the map changed; the pointer comparisons do.
    ASSERT_TRUE(runTask(loadTopSites()));
    const auto loaded = translator().currentTopSites();
    EXPECT_EQ(loaded->names(), (QStringList{"featured", "A"}));
    EXPECT_EQ(notified.count(), 1);
    // The default is true, so this passes only if the load left an explicit false behind.
    EXPECT_FALSE(client().freshness().inFlight.value(kTopSitesContentKey, true));

    // Fetched and no newer server mark: nothing is asked and the same map stays.
    table.asked.clear();
    ASSERT_TRUE(runTask(loadTopSites()));
    EXPECT_TRUE(table.asked.isEmpty());
    EXPECT_EQ(translator().currentTopSites(), loaded);

    // A forced load that fails keeps the map and is not marked: the next one asks again.
    table.set(kTopSitesContentType, QStringLiteral("en"),
              {"[]", testservice::WebContentShape::Content, 500});
    ASSERT_TRUE(runTask(loadTopSites(true)));
    EXPECT_EQ(table.asked.size(), 1);
    EXPECT_EQ(translator().currentTopSites(), loaded);
    EXPECT_FALSE(client().freshness().inFlight.value(kTopSitesContentKey, true));
    // One array entry is not an object, and that rejects the whole answer: site "two" is not taken
    // over on its own.
    table.set(
        kTopSitesContentType, QStringLiteral("en"),
        {R"([{"title":"two","field_category":"B"},7])", testservice::WebContentShape::OneLineText});
    ASSERT_TRUE(runTask(loadTopSites(true)));
    EXPECT_EQ(translator().currentTopSites(), loaded);

    // A forced load that reads whole replaces the map by a new object.
    serveTopSites(Json::array({topSiteItem("two", "B")}));
    ASSERT_TRUE(runTask(loadTopSites(true)));
    const auto replaced = translator().currentTopSites();
    EXPECT_NE(replaced, loaded);
    EXPECT_EQ(replaced->names(), QStringList{QStringLiteral("B")});

    // A newer server mark makes an unforced load fetch again.
    service::mergeLastModified(
        client(),
        Json{{"top_sites", QDateTime::currentDateTimeUtc().addSecs(3600).toMSecsSinceEpoch()}});
    table.asked.clear();
    ASSERT_TRUE(runTask(loadTopSites()));
    EXPECT_EQ(table.asked.size(), 1);
}

// Switching the language selects another map and discards nothing: the new language starts with an
// empty map, not a null one, and going back finds the English sites without a load.
TEST_F(TopSitesTest, OtherLanguagesHaveTheirOwnMap) {
    useTestService();
    serveTopSites(Json::array({topSiteItem("one", "A")}));
    ASSERT_TRUE(runTask(loadTopSites()));
    translator().setLanguage(QStringLiteral("zh_hans"));
    EXPECT_TRUE(translator().currentTopSites()->isEmpty());
    translator().setLanguage(QStringLiteral("en"));
    EXPECT_EQ(translator().currentTopSites()->names(), QStringList{QStringLiteral("A")});
}

TEST_F(TopSitesTest, LogosArePreloadedOnlyWhenTheLimitIsANumber) {
    const auto sites =
        buildTopSites({topSiteItem("one", "A", {{"field_logo", "http://127.0.0.1:9/a.png"}}),
                       topSiteItem("two", "A", {{"field_logo", "http://127.0.0.1:9/b.png"}}),
                       topSiteItem("three", "B", {{"field_logo", "http://127.0.0.1:9/c.png"}}),
                       topSiteItem("four", "C")},
                      kTopSitesAudience);
    // A limit that is absent, not numeric or zero starts nothing. A limit of "1" starts two
    // downloads, which fits one logo per category, a.png for A and c.png for B; "5" reaches the
    // three logos there are, since "four" has none.
    const std::vector<std::pair<Json, int>> cases = {
        {nullptr, 0}, {"many", 0}, {"0", 0}, {"1", 2}, {"5", 3}};
    // Downloads go to a closed port of this machine.
    showScreen();
    for (const auto& [limit, expected] : cases) {
        SCOPED_TRACE(limit.dump());
        auto& config = core::RemoteConfig::current();
        // Null stands for a missing key here, so the key is erased and not set to null.
        if (limit.is_null()) {
            config.values.erase("top_sites_precache_images");
        } else {
            config.values["top_sites_precache_images"] = limit;
        }
        // A new cache with its own folder starts each case with a count of zero and no stored
        // logos.
        auto cache = std::make_shared<ui_kit::NetworkImageCache>(
            dir_.filePath(QStringLiteral("logos-") + QString::fromStdString(limit.dump())));
        ui_kit::NetworkImageCache::setCurrent(cache);
        precacheTopSiteLogos(*sites);
        // Counts downloads started, so it does not matter that they cannot finish.
        EXPECT_EQ(cache->downloadsStarted(), expected);
    }
}

}  // namespace kestro::engagement::testing
