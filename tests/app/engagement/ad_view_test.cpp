/*
 * Drives ads through their life on screen with a test clock: start, countdown, click, replacement
 * by another pick, and end. Most tests use AdViewState directly, without drawing; the later ones
 * open real widgets through showInterstitialAd, AdView and anchoredAdSlot. A running state keeps
 * its region marked as active in the shared AdCatalog, and the tests check that the mark goes away
 * however the ad ends. Work that is posted or asynchronous needs processEvents, spinUntil or
 * flushDeletes before its result can be checked.
 */
#include "app/engagement/ad_view.h"

#include "app/engagement/launch_engagement.h"
#include "tests/app/engagement/engagement_fixture.h"

#include <QTest>
#include <QToolButton>

namespace kestro::engagement {
namespace {

using core::Json;
using kestro::testing::runTask;
using kestro::testing::spinUntil;

// Fills in type, target and title when the test gives none, while the region argument replaces any
// region in the item. Each call parses a new record, so two calls with equal fields still give two
// different ads to isSameAd.
AdPick pickOf(const QString& region, Json item) {
    if (!item.contains("field_type")) item["field_type"] = "text";
    if (!item.contains("field_target")) item["field_target"] = "free";
    if (!item.contains("title")) item["title"] = "Offer";
    item["field_region"] = core::toStd(region);
    auto record = adRecordFromItem(item);
    return {region, std::make_shared<AdRecord>(record.value_or(AdRecord{}))};
}

class AdViewTest : public testing::EngagementTest {
protected:
    // An object passed to deleteLater lives until its deferred-delete event is delivered. Sending
    // these events by hand lets a test see at once whether an overlay entry is gone.
    void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Holds ads of one region in the current language.
    static void holdAds(const QString& region, QList<AdPtr> ads) {
        auto& language = AdCatalog::current().ads[core::Translator::instance().language()];
        // A test may hold ads for one region several times. The list is replaced, but the region's
        // name must not be added twice.
        if (!language.regions.contains(region)) language.regions.append(region);
        language.byRegion.insert(region, std::move(ads));
    }

    QWidget overlayHost_;
};

TEST_F(AdViewTest, CountdownsOfFullScreenAndInlineAds) {
    // A step advances the clock, then taps if asked, and the expected values describe the state
    // after both.
    struct Step {
        int seconds;       // advance the clock first
        bool tap;          // then tap the close control
        const char* text;  // what the control shows afterwards
        bool closeIcon;
        bool closed;  // the ad is gone
    };
    struct Scenario {
        const char* name;
        bool fullScreen;
        int display;
        int autoDismiss;
        const char* multiplier;  // nullptr: not configured
        std::vector<Step> steps;
        // The expected duration is what is left of the automatic close, not the time the ad was
        // seen: closing after 3 of 8 seconds reports 5. In the second scenario it is 0, although 7
        // seconds of display time remain.
        std::optional<int> dismissDuration;  // the "ad_dismiss" duration, when it closed
        int finishedAfter;                   // inline: seconds until it reported finished
    };
    // The text of the automatic close hides the display countdown, but a tap works only once the
    // display time is over. With display 10 the tap at one second does nothing; with display 0 the
    // close icon is there from the start. Inline ads count in units: display 2 with a unit of 30
    // lasts 60 s, display 0 lasts one default unit of 60 s, and a unit of "0" is raised to 1 s.
    const Scenario scenarios[] = {
        {"display 5, no automatic close",
         true,
         5,
         0,
         nullptr,
         {{0, false, "5s", false, false},
          {1, true, "4s", false, false},  // taps do nothing while it counts
          {3, true, "1s", false, false},
          {1, false, "", true, false},
          {0, true, "", true, true}},
         0,
         0},
        {"display 10, closes itself after 3",
         true,
         10,
         3,
         nullptr,
         {{0, false, "Closes in 3s", false, false},
          {1, true, "Closes in 2s", false, false},
          {1, false, "Closes in 1s", false, false},
          {1, false, "7s", false, true}},
         0,
         0},
        {"display 0, closes itself after 8",
         true,
         0,
         8,
         nullptr,
         {{0, false, "Closes in 8s", true, false}, {3, true, "Closes in 5s", true, true}},
         5,
         0},
        {"inline, display 0, default units", false, 0, 0, nullptr, {}, std::nullopt, 60},
        {"inline, display 2, units of 30 s", false, 2, 0, "30", {}, std::nullopt, 60},
        {"inline, display 1, unit below 1 counts 1 s", false, 1, 0, "0", {}, std::nullopt, 1},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        clearEvents();
        // A null value has to act like a setting that is not there, which gives the default unit
        // of 60 s.
        configure({{"ads_banner_time_multiplier", s.multiplier ? Json(s.multiplier) : Json()}});
        auto* entry = s.fullScreen ? new AdOverlayEntry(&overlayHost_) : nullptr;
        // The entry may delete itself when the ad closes. QPointer then turns null, so both the
        // check in the steps and the final delete work without a dangling pointer.
        QPointer<AdOverlayEntry> watched(entry);
        int finished = 0;
        std::function<void()> onFinished;
        // For a full-screen ad the callback stays empty, so the state has to cope with having no
        // host to tell.
        if (!s.fullScreen) onFinished = [&finished] { ++finished; };
        AdViewState state(
            pickOf(QStringLiteral("launch"),
                   {{"field_display_time", s.display}, {"field_auto_dismiss_time", s.autoDismiss}}),
            entry, onFinished);
        state.start();
        for (const auto& step : s.steps) {
            clock_->advanceSeconds(step.seconds);
            if (step.tap) state.dismiss();
            flushDeletes();
            EXPECT_EQ(state.controlText().toStdString(), step.text);
            EXPECT_EQ(state.controlShowsClose(), step.closeIcon);
            EXPECT_EQ(watched.isNull(), step.closed);
        }
        const auto dismissed = events(QStringLiteral("ad_dismiss"));
        if (s.dismissDuration) {
            ASSERT_EQ(dismissed.size(), 1u);
            EXPECT_EQ(dismissed[0].value("duration", -1), *s.dismissDuration);
            EXPECT_EQ(dismissed[0].value("region", ""), "launch");
        } else {
            EXPECT_TRUE(dismissed.empty());
        }
        if (!s.fullScreen) {
            // Stops one second short of the end, so an ad that finishes too early fails here and
            // one that finishes too late fails after the next second.
            clock_->advanceSeconds(s.finishedAfter - 1);
            EXPECT_EQ(finished, 0);
            EXPECT_FALSE(state.isFinished());
            clock_->advanceSeconds(1);
            EXPECT_EQ(finished, 1);
            EXPECT_TRUE(state.isFinished());
            EXPECT_FALSE(isAdRegionActive(QStringLiteral("launch")));
            EXPECT_FALSE(state.displayTimerRunning());
        }
        // Ending after the ad has run out must not release the region a second time, though the
        // host does hear of it again.
        state.end();
        if (!s.fullScreen) EXPECT_EQ(finished, 2);  // the end tells the host as well
        EXPECT_FALSE(isAdRegionActive(QStringLiteral("launch")));
        // Removes an entry that did not close itself; for a closed or inline ad the pointer is
        // null and the delete does nothing.
        delete watched.data();
    }
    EXPECT_EQ(openAdDialogCount(), 0);
}

TEST_F(AdViewTest, ClicksWithinAFifthOfASecondAfterAppearingAreIgnored) {
    AdViewState state(pickOf(QStringLiteral("home_footer"),
                             {{"field_link", "https://example.com/offer"}, {"title", "Deal"}}),
                      nullptr, {});
    state.start();
    // Exactly 200 ms is still too early. Another 100 ms brings the ad to 300 ms, where the same
    // click counts.
    clock_->advance(std::chrono::milliseconds(200));
    state.click();
    EXPECT_TRUE(events(QStringLiteral("ad_click_custom")).empty());
    clock_->advance(std::chrono::milliseconds(100));
    state.click();
    // The link is opened asynchronously after the click, so the test waits for the launcher before
    // it reads the events.
    ASSERT_TRUE(spinUntil([&] { return !launcher_->launched().isEmpty(); }));
    const auto clicks = events(QStringLiteral("ad_click_custom"));
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0], (Json{{"region", "home_footer"}, {"title", "Deal"}}));
    const auto opened = events(QStringLiteral("launch_url_ad"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].value("title", ""), "Deal");
    EXPECT_EQ(opened[0].value("url", ""), "https://example.com/offer");

    // Without a link a click is only counted.
    AdViewState plain(pickOf(QStringLiteral("home_footer"), {{"title", "Plain"}}), nullptr, {});
    plain.start();
    clock_->advanceSeconds(1);
    launcher_->clear();
    plain.click();
    // Gives a wrongly posted launch the chance to run, so that the empty list below proves
    // something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(launcher_->launched().isEmpty());
    // The total covers both views: one click from the ad with a link and one from this ad without.
    EXPECT_EQ(events(QStringLiteral("ad_click_custom")).size(), 2u);
}

TEST_F(AdViewTest, ShownAndHiddenStayBalancedAcrossRestartsAndEnds) {
    const QString region = QStringLiteral("home_footer");
    {
        int finished = 0;
        AdViewState state(pickOf(region, {{"field_display_time", 1}}), nullptr,
                          [&finished] { ++finished; });
        state.start();
        EXPECT_EQ(AdCatalog::current().active.value(region), 1);
        // The same ad again while it runs: nothing changes.
        state.update(state.pick());
        EXPECT_EQ(AdCatalog::current().active.value(region), 1);
        // Display time 1 is one default unit, so the ad runs out after 60 s and gives up its
        // region by itself.
        clock_->advanceSeconds(60);
        EXPECT_EQ(AdCatalog::current().active.value(region), 0);
        // The host's next pick restarts the view: counted again, released at the end.
        state.update(pickOf(region, {{"title", "Next"}}));
        EXPECT_EQ(AdCatalog::current().active.value(region), 1);
        // A new pick while the old one runs releases the old one first.
        state.update(pickOf(region, {{"title", "Third"}}));
        EXPECT_EQ(AdCatalog::current().active.value(region), 1);
        // Three ads were started: the first, "Next" and "Third". The update with the same pick did
        // not move the rotation.
        EXPECT_EQ(AdCatalog::current().rotation.value(region), 3);
    }
    // No end() was called: leaving the block destroys the state, and that has to release the
    // region still held by "Third".
    EXPECT_EQ(AdCatalog::current().active.value(region), 0);
}

TEST_F(AdViewTest, OneDisplayReportPerTitleAndView) {
    const QString region = QStringLiteral("home_footer");
    AdViewState state(pickOf(region, {{"title", "Same"}}), nullptr, {});
    state.start();
    // Lets the first ad run out, so the update below starts a new ad instead of replacing a
    // running one.
    clock_->advanceSeconds(60);
    // A record of a newer load with the same title: a new ad, the same title.
    state.update(pickOf(region, {{"title", "Same"}}));
    EXPECT_EQ(events(QStringLiteral("ad_display")).size(), 1u);
    state.update(pickOf(region, {{"title", "Other"}}));
    EXPECT_EQ(events(QStringLiteral("ad_display")).size(), 2u);
    // The titles already reported belong to one view. A new view has none, so "Same" is reported
    // again and the total becomes 3.
    AdViewState fresh(pickOf(region, {{"title", "Same"}}), nullptr, {});
    fresh.start();
    EXPECT_EQ(events(QStringLiteral("ad_display")).size(), 3u);
}

TEST_F(AdViewTest, InlineViewsGiveTheirRegionUpOnALanguageOrAudienceChange) {
    const QString region = QStringLiteral("home_footer");
    AdViewState byLanguage(pickOf(region, {}), nullptr, {});
    byLanguage.start();
    // Changing the language does not end the ad by itself here; checkLanguage compares and gives
    // the region up.
    core::Translator::instance().setLanguage(QStringLiteral("zh_hans"));
    byLanguage.checkLanguage();
    EXPECT_TRUE(byLanguage.isFinished());
    EXPECT_FALSE(isAdRegionActive(region));
    // Restored before the next view starts, so that its end can come from the audience check
    // alone.
    core::Translator::instance().setLanguage(QStringLiteral("en"));

    // Without a signed-in user the segment is "free": an ad for guests ends after the frame.
    int finished = 0;
    AdViewState byAudience(pickOf(region, {{"field_target", "guest"}}), nullptr,
                           [&finished] { ++finished; });
    byAudience.start();
    byAudience.checkEligibility();
    EXPECT_TRUE(byAudience.isFinished());
    EXPECT_FALSE(byAudience.displayTimerRunning());
    EXPECT_FALSE(isAdRegionActive(region));
    // The region is free and the view finished at once, but the host is told through the event
    // loop. A host that replaces the view in its callback therefore does not do so in the middle
    // of the check.
    EXPECT_EQ(finished, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 1);
}

TEST_F(AdViewTest, AnImageAdWithoutPictureBecomesATextAd) {
    const AdPick pick = pickOf(QStringLiteral("launch"), {{"field_type", "image_media"}});
    AdViewState state(pick, nullptr, {});
    state.start();
    // The change is made in the shared record itself, so the pick held here sees it, both in the
    // parsed type and in the raw field.
    EXPECT_EQ(pick.ad->type, kAdTypeText);
    EXPECT_EQ(pick.ad->fields.value("field_type", ""), "text");
}

TEST_F(AdViewTest, SameAdNeedsTheSameRecordsConfiguration) {
    const AdPick a = pickOf(QStringLiteral("r"), {{"field_behavior", "anchor|cover"}});
    AdPick copy{QStringLiteral("r"), std::make_shared<AdRecord>(*a.ad)};
    // A copied record is still the same ad, while parsing identical fields again gives another
    // one. Equal values are therefore not enough.
    EXPECT_TRUE(isSameAd(a, copy));
    EXPECT_FALSE(isSameAd(a, pickOf(QStringLiteral("r"), {{"field_behavior", "anchor|cover"}})));
    EXPECT_FALSE(isSameAd(a, AdPick{QStringLiteral("other"), a.ad}));
    // The copy has its own set of behaviours, so this leaves the first record as it was and makes
    // the two differ.
    copy.ad->behaviors.remove(QStringLiteral("cover"));
    EXPECT_FALSE(isSameAd(a, copy));
}

TEST_F(AdViewTest, FullScreenAdsOpenInTheOverlayAndCloseOnTheirControl) {
    showScreen();
    holdAds(QStringLiteral("connect"),
            {pickOf(QStringLiteral("connect"), {{"field_display_time", 2}}).ad});
    // The task ends when the ad has been opened, not when it is closed, so the entry can be
    // examined after it.
    ASSERT_TRUE(runTask(showInterstitialAd(QStringLiteral("connect"))));
    QCoreApplication::processEvents();
    auto* entry = overlay_->findChild<AdOverlayEntry*>();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isVisible());
    EXPECT_EQ(openAdDialogCount(), 1);
    EXPECT_TRUE(isAdRegionActive(QStringLiteral("connect")));
    // A second ad of the region does not open while this one shows.
    ASSERT_TRUE(runTask(showInterstitialAd(QStringLiteral("connect"))));
    EXPECT_EQ(overlay_->findChildren<AdOverlayEntry*>().size(), 1);

    auto* control = entry->findChild<QToolButton*>(QStringLiteral("adCloseControl"));
    ASSERT_NE(control, nullptr);
    // The display time of 2 s has just begun, so this click must be ignored. The deletes are
    // flushed before the check, or a wrongly closed entry would still be found.
    QTest::mouseClick(control, Qt::LeftButton);
    flushDeletes();
    EXPECT_NE(overlay_->findChild<AdOverlayEntry*>(), nullptr);  // still counting
    clock_->advanceSeconds(2);
    QTest::mouseClick(control, Qt::LeftButton);
    flushDeletes();
    EXPECT_EQ(overlay_->findChild<AdOverlayEntry*>(), nullptr);
    EXPECT_EQ(openAdDialogCount(), 0);
    EXPECT_FALSE(isAdRegionActive(QStringLiteral("connect")));
    // The ignored click must not have been reported, so there is one event and not two.
    EXPECT_EQ(events(QStringLiteral("ad_dismiss")).size(), 1u);
}

TEST_F(AdViewTest, AnImageAdWaitsForItsPictureAFewLookupsAtMost) {
    showScreen();
    useTestService();
    // With this empty hook no download starts, so the lookups cannot find the picture and the
    // waits can be counted exactly.
    AdCatalog::current().preloadMedia = [](const AdRecord&) {};  // the picture never comes
    const QString missing = service_.baseUrl().toString() + QStringLiteral("/never.png");
    holdAds(QStringLiteral("wakeup"),
            {pickOf(QStringLiteral("wakeup"),
                    {{"field_type", "image"}, {"field_remote_media", core::toStd(missing)}})
                 .ad});
    struct Case {
        Json attempts;
        std::size_t waits;
    };
    // "2" gives one wait, the one between two lookups. Zero and negative values give no wait at
    // all, while a missing or unreadable value falls back to a default with three waits.
    const Case cases[] = {{nullptr, 3}, {"2", 1}, {"0", 0}, {"-5", 0}, {"x", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attempts.dump());
        configure({{"ads_cache_attempts", c.attempts}});
        // The call runs up to its first sleep straight away, so the pending sleep can be counted
        // before runTask is used.
        auto showing = showInterstitialAd(QStringLiteral("wakeup"));
        for (std::size_t wait = 0; wait < c.waits; ++wait) {
            EXPECT_FALSE(showing.isReady());
            EXPECT_EQ(clock_->pendingSleeps(), 1u);
            clock_->advanceSeconds(1);
        }
        EXPECT_TRUE(runTask(std::move(showing), std::chrono::seconds(1)));
        EXPECT_EQ(clock_->pendingSleeps(), 0u);
        EXPECT_EQ(overlay_->findChild<AdOverlayEntry*>(), nullptr);
        // Giving up does not count as a showing: the rotation stays at 0. The region must also be
        // free to ask again, because the next case uses it.
        EXPECT_EQ(AdCatalog::current().rotation.value(QStringLiteral("wakeup")), 0);
    }
}

TEST_F(AdViewTest, AnImageAdShowsOnceItsPictureIsCached) {
    showScreen();
    useTestService();
    const QString picture =
        service_.baseUrl().toString() + QString::fromLatin1(testservice::kAdPicturePath);
    holdAds(QStringLiteral("login"),
            {pickOf(QStringLiteral("login"),
                    {{"field_type", "image_media"}, {"field_remote_media", core::toStd(picture)}})
                 .ad});
    auto showing = showInterstitialAd(QStringLiteral("login"));
    // The pick started the download; the lookups go on until it is in.
    ASSERT_TRUE(spinUntil([&] {
        // The download runs in real time but the lookups follow the test clock. Advancing it
        // before the picture is cached would use up the lookups, and the ad would be given up.
        if (clock_->pendingSleeps() > 0 && ui_kit::NetworkImageCache::current().contains(picture)) {
            clock_->advanceSeconds(1);
        }
        return showing.isReady();
    }));
    auto* entry = overlay_->findChild<AdOverlayEntry*>();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(openAdDialogCount(), 1);
    // Deleting the entry directly, without a tap on its control, must also lower the count of open
    // dialogs.
    delete entry;
    EXPECT_EQ(openAdDialogCount(), 0);
}

// A full-screen ad that sends the person to its page marks it, so that coming back from the
// page shows no wake-up ad; an inline ad, or a link that opens inside the app, does not.
TEST_F(AdViewTest, AFullScreenAdOpenedOutsideMarksTheNextWakeUp) {
    showScreen();
    auto* preferences = core::services().find<core::PreferenceStore>();
    struct Case {
        const char* name;
        const char* link;
        bool fullScreen;
        bool marked;
    };
    const Case cases[] = {
        {"full screen, web page", "https://example.com/offer", true, true},
        {"full screen, no page outside", "notARoute", true, false},
        {"inline, web page", "https://example.com/offer", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The mark is a stored preference and would carry over from the first case, where it is
        // set, into the two that expect it unset.
        runTask(preferences->setPreferenceBool(kLastInterstitialAdOpenedKey, false));
        launcher_->clear();
        clearEvents();
        const QString region =
            c.fullScreen ? QStringLiteral("connect") : QStringLiteral("home_footer");
        holdAds(region, {pickOf(region, {{"field_link", c.link}, {"field_display_time", 0}}).ad});
        // Lives for one turn of the loop, so an inline view is gone before the next case begins.
        std::unique_ptr<AdView> inline_;
        QWidget* body = nullptr;
        if (c.fullScreen) {
            ASSERT_TRUE(runTask(showInterstitialAd(region)));
            auto* entry = overlay_->findChild<AdOverlayEntry*>();
            ASSERT_NE(entry, nullptr);
            body = entry->findChild<QWidget*>(QStringLiteral("adBody"));
        } else {
            // The view is built from a catalogue pick, so holdAds must have filled the region
            // first; the optional is dereferenced without a check.
            inline_ = std::make_unique<AdView>(*pickAdForRegion(region), nullptr, [] {});
            inline_->show();
            body = inline_->findChild<QWidget*>(QStringLiteral("adBody"));
        }
        ASSERT_NE(body, nullptr);
        // Moves past the first 200 ms, in which a click would be ignored.
        clock_->advanceSeconds(1);
        QTest::mouseClick(body, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !events(QStringLiteral("ad_click_custom")).empty(); }));
        // The click event comes before the launch and the stored mark. Two cases expect no mark
        // and one no launch, so there is nothing to wait for, and a fixed number of turns gives
        // late work time to appear.
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
        // Of the links above, those that start with 'h' are web pages and must reach the launcher;
        // "notARoute" must not.
        EXPECT_EQ(launcher_->launched().isEmpty(), c.link[0] != 'h');
        EXPECT_EQ(preferences->getPreferenceBool(kLastInterstitialAdOpenedKey), c.marked);
        // An entry left open would keep "connect" active, and the second case could not open its
        // ad.
        qDeleteAll(overlay_->findChildren<AdOverlayEntry*>());
        flushDeletes();
    }
}

// Two presses that each ask for the region's full-screen ad while its picture is still
// coming: one ad shows, not two stacked.
TEST_F(AdViewTest, ASecondCallWhileThePictureIsComingShowsNoSecondAd) {
    showScreen();
    useTestService();
    const QString picture =
        service_.baseUrl().toString() + QString::fromLatin1(testservice::kAdPicturePath);
    holdAds(QStringLiteral("connect"),
            {pickOf(QStringLiteral("connect"),
                    {{"field_type", "image"}, {"field_remote_media", core::toStd(picture)}})
                 .ad});
    auto first = showInterstitialAd(QStringLiteral("connect"));
    // The test needs the two calls to overlap. If the picture were already cached, the first would
    // finish here and the second would meet an ad on screen instead.
    ASSERT_FALSE(first.isReady());
    auto second = showInterstitialAd(QStringLiteral("connect"));
    // The second call returns at once instead of waiting for the picture too; otherwise both could
    // open an ad when it arrives.
    EXPECT_TRUE(second.isReady());
    ASSERT_TRUE(spinUntil([&] {
        if (clock_->pendingSleeps() > 0 && ui_kit::NetworkImageCache::current().contains(picture)) {
            clock_->advanceSeconds(1);
        }
        return first.isReady();
    }));
    EXPECT_EQ(overlay_->findChildren<AdOverlayEntry*>().size(), 1);
    EXPECT_EQ(openAdDialogCount(), 1);
    // One showing was counted, so the call that was turned away did not use up a turn of the
    // rotation.
    EXPECT_EQ(AdCatalog::current().rotation.value(QStringLiteral("connect")), 1);
    qDeleteAll(overlay_->findChildren<AdOverlayEntry*>());
    // Once it has shown, the region may be asked again.
    auto again = showInterstitialAd(QStringLiteral("connect"));
    // The picture is cached by now, so this call needs no help from the clock.
    ASSERT_TRUE(runTask(std::move(again)));
    EXPECT_EQ(overlay_->findChildren<AdOverlayEntry*>().size(), 1);
}

TEST_F(AdViewTest, AnchoredSlotOnlyForAnchoredAdsAndAtMostNinetyHigh) {
    // There are two ways to get no slot: no pick at all, or an ad whose behaviour does not include
    // "anchor". Callers must expect a null pointer.
    EXPECT_EQ(anchoredAdSlot(std::nullopt, QStringLiteral("slot"), {}), nullptr);
    EXPECT_EQ(anchoredAdSlot(pickOf(QStringLiteral("home_footer"), {}), QStringLiteral("slot"), {}),
              nullptr);
    // The slot comes back without a parent, so the caller owns it and the test holds it in a
    // unique_ptr.
    std::unique_ptr<QWidget> slot(
        anchoredAdSlot(pickOf(QStringLiteral("home_footer"), {{"field_behavior", "anchor"}}),
                       QStringLiteral("footerSlot"), {}));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->objectName(), QStringLiteral("footerSlot"));
    EXPECT_EQ(slot->maximumHeight(), 90);  // no screen: 90
    showScreen();                          // 720 high: 15 % is 108, above the cap
    std::unique_ptr<QWidget> onScreen(
        anchoredAdSlot(pickOf(QStringLiteral("home_footer"), {{"field_behavior", "anchor"}}),
                       QStringLiteral("footerSlot"), {}));
    EXPECT_EQ(onScreen->maximumHeight(), 90);
    // At a height of 400 the share of 15 % is 60, below the cap of 90, so the share decides. The
    // window and the router's widget are both resized to keep their heights in step.
    window_->resize(420, 400);
    router_->contextWidget()->resize(420, 400);
    std::unique_ptr<QWidget> small(
        anchoredAdSlot(pickOf(QStringLiteral("home_footer"), {{"field_behavior", "anchor"}}),
                       QStringLiteral("footerSlot"), {}));
    EXPECT_EQ(small->maximumHeight(), 60);
}

}  // namespace
}  // namespace kestro::engagement
