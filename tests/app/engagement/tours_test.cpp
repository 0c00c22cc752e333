/*
 * Checks page tours from the served item to the closed overlay. The plain tests cover the
 * functions that read records, colours, positions, targets, labels and image fits. The others fill
 * TourCatalog through holdTours or loadTours and then call showPageTour, which waits until the
 * tours are ready, needs its page on top and merges the page's eligible tours into one overlay.
 * Finishing or escaping that overlay stores the merged tour ids under the page in the seen
 * preference, which makes them ineligible there. The catalog's tours, ready, showing and
 * readyWaiters are the state these steps share.
 */
#include "app/account/account_hooks.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/routing/route_redirect.h"
#include "app/core/routing/route_table.h"
#include "app/engagement/ad_view_state.h"
#include "app/engagement/page_tour.h"
#include "app/engagement/tour_catalog.h"
#include "tests/app/engagement/engagement_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace kestro::engagement {
namespace {

using core::Json;
using kestro::testing::runTask;

// Pages and medias are lists split by "|". The default target is one that the tests' user matches,
// so a tour is eligible unless a case changes it.
Json tourItem(const char* nid, const char* pages, const char* medias, const char* target = "free") {
    return {{"nid", nid},
            {"field_app_page", pages},
            {"field_medias", medias},
            {"field_target", target}};
}

class ToursTest : public testing::EngagementTest {
protected:
    ToursTest() {
        // Media to be preloaded is noted down instead of being downloaded.
        TourCatalog::current().precacheMedia = [this](const QString& url) {
            precached_.append(url);
        };
        // There is no user model in these tests; tours aimed at "free" are still eligible without
        // one.
        account::accountHooks().viewUserModel = []() -> account::UserModel* { return nullptr; };
    }

    // Puts the tours of `items` in the current language, as a load would.
    static void holdTours(const std::vector<Json>& items) {
        // Replaces what the language held before; it does not add to it. Readiness is left
        // untouched, so showPageTour still waits after this call.
        TourCatalog::current().tours.insert(core::Translator::instance().language(),
                                            buildLanguageTours(items));
    }

    // A router over a window with `pageId` on top, and the tours marked ready.
    void showPage(const QString& pageId) {
        showScreen();
        core::registerRouteScreen(pageId, [](const QVariantMap&) { return new QWidget; });
        core::appInitialized().fire();
        router_->go(core::AppRouter::locationOfName(pageId));
        QCoreApplication::processEvents();
        markToursReady();
    }

    QString seenPreference() {
        // A preference that was never written reads as empty text.
        return preferences().getPreferenceString(kSeenToursKey).value_or(QString());
    }

    QStringList precached_;
};

// Lists drop empty parts and repeats but keep their order. The configuration has its entities
// decoded before it is parsed, so &quot; marks work as quotes; an array or unreadable text gives
// an empty object and does not cost the record. A record without a usable nid is dropped, as seen
// tours are stored by that id.
TEST(TourRecordFromItem, ParsesListsLabelsAndConfigurations) {
    const struct {
        Json item;
        bool kept;
        QStringList medias;
        QStringList pages;
        QString label;
        Json config;
    } cases[] = {
        {{{"nid", 12},
          {"field_medias", "https://img/a.png||https://img/b.png|https://img/a.png"},
          {"field_app_page", "home||nodes"},
          {"field_next_step_label", "<b>Go &amp; see</b>"},
          {"field_extra_config", "{&quot;fit&quot;: &quot;contain&quot;}"}},
         true,
         {"https://img/a.png", "https://img/b.png"},
         {"home", "nodes"},
         "Go & see",
         Json{{"fit", "contain"}}},
        {{{"nid", "7"}, {"field_extra_config", "[1, 2]"}}, true, {}, {}, "", Json::object()},
        {{{"nid", "8"}, {"field_extra_config", "not json"}}, true, {}, {}, "", Json::object()},
        {{{"nid", ""}, {"field_medias", "https://img/a.png"}}, false, {}, {}, "", Json::object()},
        {{{"field_medias", "https://img/a.png"}}, false, {}, {}, "", Json::object()},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.item.dump());
        const auto record = tourRecordFromItem(example.item);
        ASSERT_EQ(record.has_value(), example.kept);
        // A dropped item has no record whose fields could be compared.
        if (!record) continue;
        EXPECT_EQ(record->medias, example.medias);
        EXPECT_EQ(record->pages, example.pages);
        EXPECT_EQ(record->nextStepLabel, example.label);
        EXPECT_EQ(record->config, example.config);
    }
}

// A colour is one integer with alpha in the top byte: 4278190335 is 0xFF0000FF, opaque blue. Text
// may be decimal or start with 0x; the "#FF0000" form and fractions give no colour.
TEST(TourColors, ReadIntegersDecimalAndHexadecimalTextOnly) {
    const struct {
        Json value;
        std::optional<quint32> color;
    } colors[] = {
        {Json(4278190335u), 0xFF0000FFu},  {Json("0x80FF0000"), 0x80FF0000u},
        {Json("4294967295"), 0xFFFFFFFFu}, {Json("#FF0000"), std::nullopt},
        {Json(nullptr), std::nullopt},     {Json(1.5), std::nullopt},
    };
    for (const auto& example : colors) {
        SCOPED_TRACE(example.value.dump());
        EXPECT_EQ(tourColorValue(example.value), example.color);
    }
    // Positions and opacities may come as text or as numbers. The values 0.5 and 0.25 are exact in
    // binary, so comparing them for equality is sound.
    EXPECT_EQ(tourNumberValue(Json("0.5")), 0.5);
    EXPECT_EQ(tourNumberValue(Json(0.25)), 0.25);
    EXPECT_EQ(tourNumberValue(Json("half")), std::nullopt);
}

// The expected values run top, bottom, left, right, align. Defaults are taken whole only for an
// empty object. Once a value is given, a default fills in just the vertical edge, and only if
// neither top nor bottom was set: a bottom of "12" leaves top free, while a left of 24 still gets
// top 0. A side that is not a number, such as "x", stays free.
TEST(ReadStepPosition, FollowsTheDefaultsTheValuesAndTheAlignRule) {
    // These defaults put an item in the top right corner, which is why an empty object yields
    // align 1.
    const Json skipDefaults = {{"top", 0}, {"right", 0}};
    const struct {
        Json value;
        Json defaults;
        TourVerticalEdge edge;
        bool withAlign;
        TourStepPosition expected;
    } cases[] = {
        // An empty object takes the defaults whole.
        {Json::object(),
         Json{{"top", 0}, {"bottom", 0}, {"left", 0}, {"right", 0}},
         TourVerticalEdge::Top,
         false,
         {0.0, 0.0, 0.0, 0.0, std::nullopt}},
        // Only left: top 0 by the vertical default, bottom and right free.
        {Json{{"left", 24}},
         Json{{"top", 0}, {"bottom", 0}, {"left", 0}, {"right", 0}},
         TourVerticalEdge::Top,
         false,
         {0.0, std::nullopt, 24.0, std::nullopt, std::nullopt}},
        {Json::object(),
         skipDefaults,
         TourVerticalEdge::Top,
         true,
         {0.0, std::nullopt, std::nullopt, 0.0, 1}},
        {Json{{"bottom", "12"}, {"left", 5}, {"right", 10}},
         skipDefaults,
         TourVerticalEdge::Top,
         true,
         {std::nullopt, 12.0, 5.0, 10.0, -1}},
        {Json{{"left", 20}, {"right", 10}},
         skipDefaults,
         TourVerticalEdge::Top,
         true,
         {0.0, std::nullopt, 20.0, 10.0, 1}},
        {Json{{"top", 3}, {"align", "center"}},
         skipDefaults,
         TourVerticalEdge::Top,
         true,
         {3.0, std::nullopt, std::nullopt, std::nullopt, 0}},
        {Json{{"top", 3}, {"align", "middle"}},
         skipDefaults,
         TourVerticalEdge::Top,
         true,
         {3.0, std::nullopt, std::nullopt, std::nullopt, -1}},
        {Json{{"left", "x"}},
         Json{{"bottom", 0}},
         TourVerticalEdge::Bottom,
         false,
         {std::nullopt, 0.0, std::nullopt, std::nullopt, std::nullopt}},
    };
    // Align is -1 for left, 0 for centre and 1 for right. With both sides given, the smaller
    // distance decides: left 5 and right 10 give -1, left 20 and right 10 give 1. A named align is
    // used for "center", while the unknown "middle" falls back to -1. Without withAlign the field
    // stays unset.
    for (const auto& example : cases) {
        SCOPED_TRACE(example.value.dump());
        EXPECT_EQ(
            readStepPosition(example.value, example.defaults, example.edge, example.withAlign),
            example.expected);
    }
}

// The user's segment must be among the targets, so a tour without targets reaches nobody, admins
// included. The admin tokens narrow that result and do not widen it: "admin" keeps out users who
// are not admins, "admin_exclude" keeps out admins.
TEST(TourTargeting, NeedsTheKindAndHonoursTheAdminTokens) {
    const auto tourFor = [](QStringList targets) {
        TourRecord tour;
        tour.targets = QSet<QString>(targets.begin(), targets.end());
        return tour;
    };
    const struct {
        QStringList targets;
        QString segment;
        bool isAdmin;
        bool targeted;
    } cases[] = {
        {{}, "free", false, false},
        {{}, "free", true, false},
        {{"free"}, "free", false, true},
        {{"vip"}, "free", false, false},
        {{"free", "admin"}, "free", false, false},
        {{"free", "admin"}, "free", true, true},
        {{"free", "admin_exclude"}, "free", true, false},
        {{"free", "admin_exclude"}, "free", false, true},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.targets.join('|').toStdString() + " " + example.segment.toStdString());
        EXPECT_EQ(isTourTargeted(tourFor(example.targets), example.segment, example.isAdmin),
                  example.targeted);
    }
}

// The tour's own label is used just on the last step and only if a page follows. Earlier steps say
// Next, a last step with no page to go to says Close, and a missing label falls back to Next.
TEST(TourNextButtonLabel, DependsOnTheLastStepAndTheNextPage) {
    EXPECT_EQ(tourNextButtonLabel(false, "nodes", "Onwards"), QStringLiteral("Next"));
    EXPECT_EQ(tourNextButtonLabel(true, "", "Onwards"), QStringLiteral("Close"));
    EXPECT_EQ(tourNextButtonLabel(true, "nodes", "Onwards"), QStringLiteral("Onwards"));
    EXPECT_EQ(tourNextButtonLabel(true, "nodes", ""), QStringLiteral("Next"));
}

TEST_F(ToursTest, MergingKeepsMediaOrderTheirTourIndexAndTheLastFields) {
    Json first = tourItem("1", "home", "https://img/1a.png|https://img/1b.png");
    first["field_next_step_page"] = "nodes";
    first["field_extra_config"] = R"({"fit": "fill"})";
    Json second = tourItem("2", "home|nodes", "");
    second["field_next_step_label"] = "Then";
    Json third = tourItem("3", "home", "https://img/3.png");
    third["field_next_step_page"] = "account";
    // Merging follows the order of this list. The fourth tour has no target and is therefore left
    // out of the merge.
    holdTours({first, second, third, tourItem("4", "home", "https://img/4.png", "")});

    const MergedPageTour merged = mergePageTours(QStringLiteral("home"));
    EXPECT_EQ(merged.nids, (QStringList{"1", "2", "3"}));
    EXPECT_EQ(merged.medias,
              (QStringList{"https://img/1a.png", "https://img/1b.png", "https://img/3.png"}));
    // Each image points at the tour whose configuration it uses: the first two belong to tour 0
    // and the last to tour 2. Tour 1 has no image, so its index does not occur, but it still has a
    // place in configs; without that place index 2 would point past the right one.
    EXPECT_EQ(merged.configIndexList, (QList<int>{0, 0, 2}));
    // Stops here on a wrong size, before an element is read.
    ASSERT_EQ(merged.configs.size(), 3u);
    EXPECT_EQ(merged.configs[0], (Json{{"fit", "fill"}}));
    // The third tour's page replaces "nodes" from the first; later fields override earlier ones.
    EXPECT_EQ(merged.nextStepPage(), QStringLiteral("account"));
    // The last tour's label wins, also when it is empty.
    EXPECT_EQ(merged.nextStepLabel(), QString());
    EXPECT_FALSE(merged.fields.contains("field_medias"));
    // The tour of two pages is in both lists as one record.
    const auto& language = TourCatalog::current().tours[QStringLiteral("en")];
    // The lists hold pointers, so this compares identity and not content.
    EXPECT_EQ(language.byPage[QStringLiteral("home")][1],
              language.byPage[QStringLiteral("nodes")][0]);
    EXPECT_TRUE(pageHasTour(QStringLiteral("home")));
    EXPECT_FALSE(pageHasTour(QStringLiteral("nodes")));  // its only tour has no media
}

// Seen ids are kept per page: tour 1 belongs to both pages and is marked for home alone.
TEST_F(ToursTest, SeenToursArePerPageWithoutDuplicatesAndABrokenPreferenceIsEmpty) {
    holdTours({tourItem("1", "home|nodes", "https://img/1.png"),
               tourItem("2", "home", "https://img/2.png")});
    runTask(markToursSeen(QStringLiteral("home"), mergePageTours(QStringLiteral("home"))));
    // This merges the stored list directly, including the tours just marked, so the same ids are
    // added a second time. mergePageTours would not do here, since no tour of the page is eligible
    // any more.
    runTask(markToursSeen(
        QStringLiteral("home"),
        mergeTours(
            TourCatalog::current().tours[QStringLiteral("en")].byPage[QStringLiteral("home")])));
    EXPECT_EQ(readSeenTours().value(QStringLiteral("home")), (QStringList{"1", "2"}));
    EXPECT_TRUE(eligibleTours(QStringLiteral("home")).isEmpty());
    // Seen on one page still shows on the other.
    ASSERT_EQ(eligibleTours(QStringLiteral("nodes")).size(), 1);

    // Text that does not parse counts as nothing seen, so both tours are offered again instead of
    // being lost.
    runTask(preferences().setPreference(kSeenToursKey, QStringLiteral("{broken")));
    EXPECT_TRUE(readSeenTours().isEmpty());
    EXPECT_EQ(eligibleTours(QStringLiteral("home")).size(), 2);
    // Nothing merged, nothing written.
    runTask(markToursSeen(QStringLiteral("home"), MergedPageTour{}));
    // The unreadable text is still there: an empty merge returns without rewriting the preference.
    EXPECT_EQ(seenPreference(), QStringLiteral("{broken"));
}

// Eligibility is worked out from the stored preference on each call, so removing it takes effect
// at once and no second copy has to be cleared.
TEST_F(ToursTest, ResetOfTheSeenPreferenceMakesToursEligibleAgain) {
    holdTours({tourItem("1", "home", "https://img/1.png")});
    runTask(markToursSeen(QStringLiteral("home"), mergePageTours(QStringLiteral("home"))));
    EXPECT_TRUE(eligibleTours(QStringLiteral("home")).isEmpty());
    EXPECT_TRUE(runTask(preferences().removePreference(kSeenToursKey)).value_or(false));
    EXPECT_EQ(eligibleTours(QStringLiteral("home")).size(), 1);
}

TEST_F(ToursTest, LoadsFilterTheItemsAndMarkTheToursReady) {
    useTestService();
    Json tooNew = tourItem("2", "home", "https://img/2.png");
    tooNew["field_min_version"] = "9.0.0";
    Json otherBrand = tourItem("3", "home", "https://img/3.png");
    otherBrand["field_apps"] = "otherbrand";
    // Three of the four items must fall away: one needs a newer version, one names another brand
    // and one has no id.
    const Json items = Json::array({tourItem("1", "home", "https://img/1.png"), tooNew, otherBrand,
                                    tourItem("", "home", "https://img/4.png")});
    service_.webContents().set(QStringLiteral("tour"), QStringLiteral("en"),
                               {QByteArray::fromStdString(items.dump())});
    EXPECT_FALSE(TourCatalog::current().ready);
    // True means that tours were fetched and stored. A load skipped as fresh gives false, and so
    // does a failed one in the next test.
    EXPECT_EQ(runTask(loadTours(std::chrono::seconds(10))), true);
    EXPECT_TRUE(TourCatalog::current().ready);
    const auto& home =
        TourCatalog::current().tours[QStringLiteral("en")].byPage[QStringLiteral("home")];
    ASSERT_EQ(home.size(), 1);
    EXPECT_EQ(home[0]->nid, QStringLiteral("1"));
    // Fresh for a day: no second request.
    service_.webContents().asked.clear();
    EXPECT_EQ(runTask(loadTours(std::chrono::seconds(10))), false);
    EXPECT_TRUE(service_.webContents().asked.isEmpty());
}

TEST_F(ToursTest, AFailedLoadKeepsTheToursAndLeavesThemNotReady) {
    useTestService();
    holdTours({tourItem("1", "home", "https://img/1.png")});
    service_.webContents().set(QStringLiteral("tour"), QStringLiteral("en"),
                               {"[]", testservice::WebContentShape::Content, 500});
    // The failed answer leaves the tours held before in place and usable, but ready stays false,
    // so showPageTour would go on waiting.
    EXPECT_EQ(runTask(loadTours(std::chrono::seconds(10))), false);
    EXPECT_FALSE(TourCatalog::current().ready);
    EXPECT_EQ(eligibleTours(QStringLiteral("home")).size(), 1);
    EXPECT_FALSE(client().freshness().inFlight.value(kToursContentKey, false));
}

// Walks a tour of two images to its end and checks after each step what the user sees and what has
// been stored.
TEST_F(ToursTest, TheOverlayStepsThroughAndFinishingMarksSeenAndOpensTheNextPage) {
    Json home = tourItem("1", "home", "https://img/1.png|https://img/2.png");
    home["field_next_step_page"] = "account";
    home["field_next_step_label"] = "To your account";
    home["field_extra_config"] =
        R"({"backgroundColor": "0xFF112233", "backgroundOpacity": "0.5", "skipPosition": {"left": 8}})";
    holdTours({home, tourItem("5", "account", "https://img/5.png")});
    showPage(QStringLiteral("home"));
    // Finishing the tour navigates to this page, so its screen has to be registered before the
    // last click.
    core::registerRouteScreen(QStringLiteral("account"), [](const QVariantMap&) {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("accountStandIn"));
        return page;
    });

    // The task ends once the overlay is up, not when the tour is over; the test then works the
    // overlay by its buttons.
    runTask(showPageTour(QStringLiteral("home")));
    TourOverlay* overlay = shownTourOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(TourCatalog::current().showing);
    QCoreApplication::processEvents();
    EXPECT_TRUE(TourCatalog::current().showing);  // the zero-delay check found it on screen
    EXPECT_EQ(overlay->stepCount(), 2);
    const QColor shadow = overlay->shadowColor();
    // The mask removes the alpha byte. The colour asks for FF there, but the opacity setting
    // decides: the result is half transparent.
    EXPECT_EQ(shadow.rgb() & 0xFFFFFF, 0x112233u);
    // QColor keeps alpha as an integer, so 0.5 comes back slightly rounded.
    EXPECT_NEAR(shadow.alphaF(), 0.5, 0.01);

    auto* next = overlay->findChild<QPushButton*>(QStringLiteral("tourNext"));
    auto* previous = overlay->findChild<QPushButton*>(QStringLiteral("tourPrevious"));
    auto* close = overlay->findChild<QToolButton*>(QStringLiteral("tourClose"));
    ASSERT_TRUE(next && previous && close);
    EXPECT_EQ(next->text(), QStringLiteral("Next"));
    EXPECT_FALSE(previous->isVisible());
    // The configured left of 8 takes the place of the default right edge.
    EXPECT_EQ(close->x(), 8);
    // A second call while one shows starts nothing.
    runTask(showPageTour(QStringLiteral("home")));
    EXPECT_EQ(shownTourOverlay(), overlay);

    next->click();
    EXPECT_EQ(overlay->currentStep(), 1);
    EXPECT_TRUE(previous->isVisible());
    EXPECT_EQ(next->text(), QStringLiteral("To your account"));
    // Arrow keys move between the controls.
    next->setFocus();
    QTest::keyClick(next, Qt::Key_Up);
    EXPECT_TRUE(close->hasFocus() || QApplication::focusWidget() == close);
    // Stepping through stores nothing; a tour broken off at this point would be shown again.
    EXPECT_TRUE(seenPreference().isEmpty());

    next->setFocus();
    next->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(TourCatalog::current().showing);
    EXPECT_EQ(readSeenTours().value(QStringLiteral("home")), QStringList{QStringLiteral("1")});
    // The navigation takes some turns of the event loop. The bound of five ends the loop if it
    // does not happen, and the check below then fails.
    for (int turn = 0; turn < 5 && router_->currentRouteName() != QLatin1String("account"); ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(router_->currentRouteName(), QStringLiteral("account"));
}

TEST_F(ToursTest, SkippingByTheGoBackKeyMarksSeenAndAFullScreenAdOrAnotherPageStopsTheTour) {
    // The second tour has no image, so the overlay has a single step although two tours are
    // merged.
    holdTours({tourItem("1", "home", "https://img/1.png"), tourItem("2", "home", "")});
    showPage(QStringLiteral("home"));

    // Not the page on top: nothing.
    runTask(showPageTour(QStringLiteral("account")));
    EXPECT_EQ(shownTourOverlay(), nullptr);
    EXPECT_FALSE(TourCatalog::current().showing);

    runTask(showPageTour(QStringLiteral("home")));
    TourOverlay* overlay = shownTourOverlay();
    ASSERT_NE(overlay, nullptr);
    auto* next = overlay->findChild<QPushButton*>(QStringLiteral("tourNext"));
    // One step and no following page: the first step is also the last, and its button closes.
    EXPECT_EQ(next->text(), QStringLiteral("Close"));
    // The key is sent to the button and not to the overlay, and still ends the tour.
    QTest::keyClick(next, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(TourCatalog::current().showing);
    // Both merged tours count as seen, also the one without media.
    EXPECT_EQ(readSeenTours().value(QStringLiteral("home")), (QStringList{"1", "2"}));
}

// An open ad refuses the tour instead of delaying it: the task ends without an overlay, and the
// page has to ask again later.
TEST_F(ToursTest, NoTourStartsWhileAFullScreenAdIsOnScreen) {
    holdTours({tourItem("1", "home", "https://img/1.png")});
    showPage(QStringLiteral("home"));
    auto record = adRecordFromItem(Json{{"title", "A"},
                                        {"field_type", "text"},
                                        {"field_region", "launch"},
                                        {"field_target", "free"}});
    // The record is moved out of the optional next, which needs a value to be there.
    ASSERT_TRUE(record.has_value());
    AdPick pick{QStringLiteral("launch"), std::make_shared<AdRecord>(std::move(*record))};
    {
        AdViewState ad(pick, QPointer<AdOverlayEntry>(new AdOverlayEntry(overlay_)), {});
        ad.start();
        ASSERT_EQ(openAdDialogCount(), 1);
        runTask(showPageTour(QStringLiteral("home")));
        EXPECT_EQ(shownTourOverlay(), nullptr);
        EXPECT_FALSE(TourCatalog::current().showing);
        // Ended inside the block, so that the ad is closed and its state destroyed before the tour
        // is asked for again.
        ad.end();
    }
    // The refused call marked nothing as seen, which leaves the tour eligible for the call below.
    EXPECT_TRUE(seenPreference().isEmpty());
    // Once the ad is gone the page's next call shows the tour.
    runTask(showPageTour(QStringLiteral("home")));
    EXPECT_NE(shownTourOverlay(), nullptr);
}

TEST_F(ToursTest, AWaitingTourGivesUpWhenItsPageGoesAway) {
    // The tours are held but not marked ready, so the call below has to wait.
    holdTours({tourItem("1", "home", "https://img/1.png")});
    auto* page = new QObject;
    bool finished = false;
    // The lambda takes its values as parameters because they are copied into the coroutine's
    // frame. Captures would live in the lambda object, which is gone by the time the wait ends.
    core::spawnGuarded([](QObject* asking, bool* done) -> QCoro::Task<> {
        co_await showPageTour(QStringLiteral("home"), asking);
        *done = true;
    }(page, &finished));
    EXPECT_FALSE(finished);
    // Destroying the asking object is what ends the wait; the tours are still not ready.
    delete page;
    QCoreApplication::processEvents();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(TourCatalog::current().showing);
}

// A page asks again on every change of what it shows while the tours never get ready: each
// new wait of the page ends its earlier one, so waits do not pile up, and only the last one
// shows the tour once they are ready.
TEST_F(ToursTest, APageThatAsksAgainEndsItsEarlierWait) {
    holdTours({tourItem("1", "home", "https://img/1.png")});
    QWidget page;
    // A vector<bool> has no separate bool objects to point at, so the coroutine gets the vector
    // and an index.
    std::vector<bool> finished(3, false);
    for (std::size_t ask = 0; ask < finished.size(); ++ask) {
        core::spawnGuarded(
            [](QObject* asking, std::vector<bool>* done, std::size_t which) -> QCoro::Task<> {
                auto touring = showPageTour(QStringLiteral("home"), asking);
                co_await touring;
                (*done)[which] = true;
            }(&page, &finished, ask));
    }
    // The first two calls end although nothing became ready: the second ask ended the first wait,
    // and the third ended the second.
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return finished[0] && finished[1]; }));
    EXPECT_FALSE(finished[2]);
    // One waiter is left, so ended waits remove themselves from the list.
    EXPECT_EQ(TourCatalog::current().readyWaiters.size(), 1u);
    // Marks the tours ready with home on top, which lets the remaining wait go on and show the
    // overlay.
    showPage(QStringLiteral("home"));
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return bool(finished[2]); }));
    EXPECT_NE(shownTourOverlay(), nullptr);
}

// Nothing is marked because nothing was shown, so the tour can still appear if it gets an image.
// Merged with a tour that has one, it would be marked along with it.
TEST_F(ToursTest, ATourWithoutMediaShowsNothingAndMarksNothing) {
    holdTours({tourItem("1", "home", "")});
    showPage(QStringLiteral("home"));
    runTask(showPageTour(QStringLiteral("home")));
    EXPECT_EQ(shownTourOverlay(), nullptr);
    EXPECT_FALSE(TourCatalog::current().showing);
    EXPECT_TRUE(seenPreference().isEmpty());
}

TEST(TourSteps, PositionsAndFits) {
    EXPECT_EQ(tourImageFitOf("contain"), TourImageFit::Contain);
    // An unknown name falls back to Cover.
    EXPECT_EQ(tourImageFitOf("stretch"), TourImageFit::Cover);
    EXPECT_EQ(tourImageFitOf(""), TourImageFit::Cover);
    const QRect bounds(0, 0, 400, 700);
    // With the four edges set, the rectangle spans the bounds and the given size of 10 by 10 is
    // ignored.
    EXPECT_EQ(positionedRect({0.0, 0.0, 0.0, 0.0, {}}, bounds, {10, 10}), bounds);
    // From the right edge x is 400 - 40 = 360; in the next case, from the bottom, y is 700 - 70 =
    // 630.
    EXPECT_EQ(positionedRect({0.0, {}, {}, 0.0, 1}, bounds, {40, 40}), QRect(360, 0, 40, 40));
    EXPECT_EQ(positionedRect({{}, 0.0, {}, {}, {}}, bounds, {400, 70}), QRect(0, 630, 400, 70));
    // Contain scales by the smaller ratio: 400/200 = 2 and 400/100 = 4, so the image becomes 400
    // by 200 and is centred at y = 100. Cover takes the larger one, 4, giving 800 by 400, and
    // centring it puts x at -200, so both sides stick out of the area.
    EXPECT_EQ(fittedImageRect({200, 100}, QRectF(0, 0, 400, 400), TourImageFit::Contain),
              QRectF(0, 100, 400, 200));
    EXPECT_EQ(fittedImageRect({200, 100}, QRectF(0, 0, 400, 400), TourImageFit::Cover),
              QRectF(-200, 0, 800, 400));
}

}  // namespace
}  // namespace kestro::engagement
