/*
 * Checks how raw ad items become records, how records are filtered and held by language and
 * region, and which ad a region gets next. Some tests put records into the shared AdCatalog by
 * hand, others fill it through loadAds from the test service. A pick reads the region's rotation
 * counter and asks for pictures to be pre-loaded; adShown moves that counter on and keeps the
 * region taken until adHidden releases it. The rotation tests therefore depend on the order pick,
 * show, hide.
 */
#include "app/engagement/ad_catalog.h"

#include "app/service/freshness_marks.h"
#include "tests/app/engagement/engagement_fixture.h"

namespace kestro::engagement {
namespace {

using core::Json;
using kestro::testing::runTask;

// The check is an EXPECT because GoogleTest's ASSERT macros cannot be used in a function that
// returns a value. An item that does not parse falls back to a default record, so the test reports
// the item's text and goes on instead of reading an empty optional.
AdPtr adOf(const Json& item) {
    auto record = adRecordFromItem(item);
    EXPECT_TRUE(record.has_value()) << item.dump();
    return std::make_shared<AdRecord>(record.value_or(AdRecord{}));
}

// The target defaults to "free" because an ad without a target is not eligible for that segment.
Json textAd(const char* title, const char* region, int frequency, const char* target = "free") {
    return {{"title", title},
            {"field_type", "text"},
            {"field_region", region},
            {"field_target", target},
            {"field_frequency", frequency}};
}

class AdCatalogTest : public testing::EngagementTest {
protected:
    // Puts ads of one region in the current language and records the picture pre-loads.
    void holdAds(const QString& region, QList<AdPtr> ads) {
        auto& catalog = AdCatalog::current();
        auto& language = catalog.ads[core::Translator::instance().language()];
        language.regions.append(region);
        language.byRegion.insert(region, std::move(ads));
        // Replaces the picture request with a recorder, so preloaded_ holds the titles in the
        // order in which they were asked for.
        catalog.preloadMedia = [this](const AdRecord& ad) { preloaded_.append(ad.title); };
    }

    QStringList preloaded_;
};

TEST(WeightedRotation, WeightsTwoAndOne) {
    // Weights 2 and 1 give a cycle of three slots, 0, 0, 1, and the counter modulo 3 selects the
    // slot. The next field is the choice for counter + 1: counter 1 chooses index 0 with 1 to
    // follow, and counter 2 chooses index 1 and wraps round to 0.
    const QList<int> weights{2, 1};
    const int chosen[] = {0, 0, 1, 0, 0, 1};
    const int next[] = {0, 1, 0, 0, 1, 0};
    for (int counter = 0; counter < 6; ++counter) {
        SCOPED_TRACE(counter);
        const auto choice = weightedRotation(weights, counter);
        EXPECT_EQ(choice.chosen, chosen[counter]);
        EXPECT_EQ(choice.next, next[counter]);
    }
    const auto seventh = weightedRotation(weights, 7);  // slot 7 mod 3 = 1
    EXPECT_EQ(seventh.chosen, 0);
    EXPECT_EQ(seventh.next, 1);
    // One weight of 1 makes a cycle of one slot, so 41 mod 1 = 0 chooses index 0 and the ad to
    // follow is the same one.
    const auto single = weightedRotation({1}, 41);
    EXPECT_EQ(single.chosen, 0);
    EXPECT_EQ(single.next, 0);
}

TEST_F(AdCatalogTest, PicksRotateOnlyAsAdsAreShownAndPreloadTheNext) {
    holdAds(QStringLiteral("home_footer"),
            {adOf(textAd("A", "home_footer", 2)), adOf(textAd("B", "home_footer", 1))});
    const char* shown[] = {"A", "A", "B", "A", "A", "B"};
    // A pick pre-loads its own ad and then the one to follow, but asks once when both are the
    // same. At counter 0 both are A, so one title is recorded; at counter 1 the pair is A and B.
    const QStringList preloads[] = {{"A"}, {"A", "B"}, {"B", "A"}, {"A"}, {"A", "B"}, {"B", "A"}};
    for (int counter = 0; counter < 6; ++counter) {
        SCOPED_TRACE(counter);
        preloaded_.clear();
        const auto pick = pickAdForRegion(QStringLiteral("home_footer"));
        ASSERT_TRUE(pick.has_value());
        EXPECT_EQ(pick->ad->title, QString::fromLatin1(shown[counter]));
        // Compared before the second pick below, so that the list holds the requests of one pick.
        EXPECT_EQ(preloaded_, preloads[counter]);
        // Picking again without showing gives the same ad.
        EXPECT_EQ(pickAdForRegion(QStringLiteral("home_footer"))->ad, pick->ad);
        // Showing is what moves the rotation on. The hide must follow, because a region still on
        // screen would give no ad in the next turn.
        adShown(QStringLiteral("home_footer"));
        adHidden(QStringLiteral("home_footer"));
    }
    // The stored counter is not reduced to the cycle length: six showings leave 6, not 6 mod 3.
    EXPECT_EQ(AdCatalog::current().rotation.value(QStringLiteral("home_footer")), 6);
}

TEST_F(AdCatalogTest, ARegionOnScreenGivesNoSecondAdUnlessForced) {
    holdAds(QStringLiteral("launch"), {adOf(textAd("Only", "launch", 1))});
    adShown(QStringLiteral("launch"));
    EXPECT_TRUE(isAdRegionActive(QStringLiteral("launch")));
    EXPECT_FALSE(pickAdForRegion(QStringLiteral("launch")).has_value());
    preloaded_.clear();
    // Pre-loading still reaches the ad of a region that is on screen, where a plain pick has just
    // returned nothing.
    preloadAds();
    EXPECT_EQ(preloaded_, QStringList{QStringLiteral("Only")});  // the same ad, once
    adHidden(QStringLiteral("launch"));
    EXPECT_FALSE(isAdRegionActive(QStringLiteral("launch")));
    // A region never counted stays absent.
    adHidden(QStringLiteral("checkin"));
    // An unmatched hide must not create an entry, which could leave a count of zero or below
    // behind.
    EXPECT_FALSE(AdCatalog::current().active.contains(QStringLiteral("checkin")));
}

TEST(AdEligibility, TargetsAgainstSegmentAndAdminRole) {
    struct Case {
        std::optional<const char*> target;
        bool admin;
        const char* segment;
        bool eligible;
    };
    // The segment must be one of the targets in each eligible case. "admin" narrows that further
    // and does not replace it: an admin in segment "new" fails "admin|free", and so does a
    // non-admin in "free". "admin_exclude" turns admins away even when their segment matches.
    const Case cases[] = {
        {std::nullopt, false, "free", false},  // no target: the set {""}
        {"free|new", false, "free", true},           {"free|new", false, "new", true},
        {"free|new", false, "guest", false},         {"admin|free", true, "free", true},
        {"admin|free", false, "free", false},        {"admin|free", true, "new", false},
        {"admin_exclude|free", false, "free", true}, {"admin_exclude|free", true, "free", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target.value_or("<none>")) + " " + c.segment);
        Json item{{"field_type", "text"}, {"field_region", "launch"}};
        // The key is left out, not set to null, so the first case goes through the parser's
        // handling of a missing field.
        if (c.target) item["field_target"] = *c.target;
        const auto ad = adRecordFromItem(item);
        ASSERT_TRUE(ad);
        EXPECT_EQ(isAdEligible(*ad, c.admin, QString::fromLatin1(c.segment)), c.eligible);
    }
}

TEST(AdRecords, ParseTheFieldsTheClientReads) {
    EXPECT_FALSE(adRecordFromItem({{"field_type", "admob"}}));
    EXPECT_FALSE(adRecordFromItem({{"field_type", "video"}}));
    EXPECT_FALSE(adRecordFromItem(Json::array()));

    const auto bare = adRecordFromItem({{"field_type", "image"}});
    ASSERT_TRUE(bare);
    // Missing fields differ in what they leave behind: the title becomes the text "{}", body and
    // media stay unset, and regions and targets hold one empty string instead of being empty.
    EXPECT_EQ(bare->title, QStringLiteral("{}"));
    EXPECT_EQ(bare->body, std::nullopt);
    EXPECT_EQ(bare->remoteMedia, std::nullopt);
    EXPECT_EQ(bare->regions, QStringList{QString()});
    EXPECT_EQ(bare->targets, QSet<QString>{QString()});
    EXPECT_TRUE(bare->extraConfig->is_object() && bare->extraConfig->empty());

    struct Numbers {
        Json frequency;
        Json display;
        int wantFrequency;
        int wantDisplay;
    };
    // Frequency is at least 1 and display time at least 0, and whole numbers written as text are
    // accepted. A fraction is not rounded: 2.5 gives the fallback 1, not 2.
    const Numbers numbers[] = {
        {0, -2, 1, 0}, {-3, "7", 1, 7}, {"x", "x", 1, 0}, {"4", 2, 4, 2}, {2.5, nullptr, 1, 0}};
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.frequency.dump() + " " + n.display.dump());
        const auto ad = adRecordFromItem({{"field_type", "text"},
                                          {"field_frequency", n.frequency},
                                          {"field_display_time", n.display}});
        ASSERT_TRUE(ad);
        EXPECT_EQ(ad->frequency, n.wantFrequency);
        EXPECT_EQ(ad->displayTime, n.wantDisplay);
    }

    const auto full = adRecordFromItem({{"field_type", "text"},
                                        {"title", "<b>Tom</b> &amp; Jerry"},
                                        {"field_region", "launch|home_footer|launch"},
                                        {"field_behavior", "anchor|cover"},
                                        {"field_extra_config", "<p>{&quot;a&quot;:1}</p>"}});
    ASSERT_TRUE(full);
    // Tags are removed and entities decoded in the title. The extra configuration gets the same
    // cleaning before it is read as JSON, or the quotes written as &quot; would not parse.
    EXPECT_EQ(full->title, QStringLiteral("Tom & Jerry"));
    // The repeated "launch" is dropped and the order of first appearance is kept.
    EXPECT_EQ(full->regions, (QStringList{"launch", "home_footer"}));
    EXPECT_TRUE(full->behaviors.contains(QStringLiteral("cover")));
    EXPECT_EQ(*full->extraConfig, (Json{{"a", 1}}));
    // Valid JSON that is not an object also ends as an empty object, so readers can look up keys
    // without checking the kind.
    EXPECT_EQ(adRecordFromItem({{"field_type", "text"}, {"field_extra_config", "[1]"}})
                  ->extraConfig->size(),
              0u);
}

TEST_F(AdCatalogTest, LoadingAnotherLanguageThenLoadsTheCurrentOne) {
    useTestService();
    core::Translator::instance().setLanguage(QStringLiteral("zh_hans"));
    auto& table = service_.webContents();
    table.asked.clear();
    const auto loaded = runTask(loadAds(std::chrono::seconds(10), QStringLiteral("en")));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_TRUE(*loaded);
    // One load makes three requests here: one for the language asked for, then two spellings of
    // the current language, the hyphen form before the underscore form. The results are held under
    // the underscore form.
    ASSERT_EQ(table.asked.size(), 3);
    EXPECT_EQ(table.asked[0].second, QStringLiteral("en"));
    EXPECT_EQ(table.asked[1].second, QStringLiteral("zh-hans"));
    EXPECT_EQ(table.asked[2].second, QStringLiteral("zh_hans"));
    const auto& ads = AdCatalog::current().ads;
    EXPECT_EQ(ads.value(QStringLiteral("en")).regions, (QStringList{"launch", "home_footer"}));
    EXPECT_EQ(ads.value(QStringLiteral("zh_hans")).regions, QStringList{QStringLiteral("launch")});
    // The default of true makes a missing entry fail too: the key must be present and set back to
    // false.
    EXPECT_FALSE(client().freshness().inFlight.value(kAdsContentKey, true));
}

TEST_F(AdCatalogTest, FreshAdsAreNotFetchedAndFailedLoadsKeepTheAdsHeld) {
    useTestService();
    auto& table = service_.webContents();
    QDateTime now = QDateTime::currentDateTimeUtc();
    // The lambda reads now by reference, so changing the variable below moves the client's clock.
    client().setClock([&now] { return now; });
    ASSERT_EQ(runTask(loadAds(std::nullopt)), true);
    // This copy holds shared pointers, so a later match means the very same records are still in
    // place, not equal ones parsed again.
    const auto held = AdCatalog::current().ads.value(QStringLiteral("en")).byRegion;
    table.asked.clear();

    // Fresh for six hours without a server mark.
    now = now.addSecs(5 * 3600);
    EXPECT_EQ(runTask(loadAds(std::nullopt)), false);
    EXPECT_TRUE(table.asked.isEmpty());

    // A newer server mark makes them stale; a refused request keeps what was held.
    service::mergeLastModified(client(), Json{{"ads", now.addSecs(60).toMSecsSinceEpoch()}});
    // The mark lies at 5 h 1 min after the load and the clock now stands at 5 h 2 min. That is
    // still within the six hours, so the mark alone causes the request.
    now = now.addSecs(120);
    table.set(QStringLiteral("ads"), QStringLiteral("en"),
              {"[]", testservice::WebContentShape::Content, 500});
    EXPECT_EQ(runTask(loadAds(std::nullopt)), false);
    EXPECT_EQ(table.asked.size(), 1);
    EXPECT_EQ(AdCatalog::current().ads.value(QStringLiteral("en")).byRegion, held);
    EXPECT_FALSE(client().freshness().inFlight.value(kAdsContentKey, true));

    // An answer that does not read whole is dropped, and the next load asks again.
    table.set(QStringLiteral("ads"), QStringLiteral("en"),
              {R"([{"field_type":"text","field_region":"x"},7])",
               testservice::WebContentShape::OneLineText});
    // The second element is a number, not an object, and it spoils the valid first one as well:
    // region "x" must not appear yet.
    EXPECT_EQ(runTask(loadAds(std::nullopt)), false);
    EXPECT_EQ(AdCatalog::current().ads.value(QStringLiteral("en")).byRegion, held);
    table.set(QStringLiteral("ads"), QStringLiteral("en"),
              {R"([{"field_type":"text","field_region":"x","field_target":"free"}])"});
    EXPECT_EQ(runTask(loadAds(std::nullopt)), true);
    EXPECT_EQ(AdCatalog::current().ads.value(QStringLiteral("en")).regions,
              QStringList{QStringLiteral("x")});
    // Counted since the clear above: the refused, the unreadable and the good answer. The failures
    // did not mark the ads as fresh, so no new server mark was needed between them.
    EXPECT_EQ(table.asked.size(), 3);
}

TEST_F(AdCatalogTest, LoadedAdsPassTheSharedFilters) {
    const std::vector<WebContentItem> items = {
        {{"title", "kept"}, {"field_type", "text"}, {"field_region", "r"}},
        {{"title", "old app"},
         {"field_type", "text"},
         {"field_region", "r"},
         {"field_max_version", "0.1"}},
        {{"title", "other app"},
         {"field_type", "text"},
         {"field_region", "r"},
         {"field_apps", "nobody"}},
        {{"title", "channel"},
         {"field_type", "text"},
         {"field_region", "r"},
         {"field_exclude_channels", "s*"}},
        {{"title", "admob"}, {"field_type", "admob"}, {"field_region", "r"}},
    };
    // The four dropped items each break one condition: version, app, channel pattern or type. The
    // kept item has no target, so the audience is not judged while the lists are built.
    const auto built = buildLanguageAds(items);
    ASSERT_EQ(built.byRegion.value(QStringLiteral("r")).size(), 1);
    EXPECT_EQ(built.byRegion.value(QStringLiteral("r"))[0]->title, QStringLiteral("kept"));
}

TEST_F(AdCatalogTest, ClearingFailedUnitsEmptiesTheTable) {
    // One entry is put in first, since an empty table would pass without any clearing.
    AdCatalog::current().failedAdUnits = Json{{"unit", {{"timestamp", 1}}}};
    clearFailedAdUnits();
    EXPECT_TRUE(AdCatalog::current().failedAdUnits.empty());
}

}  // namespace
}  // namespace kestro::engagement
