/*
 * Drives the sites portal page from opening to closing, with its countdown, switches, category
 * tabs, parental lock, header ad and tile dragging. The fixture installs the lock state and a
 * small catalogue, then opens the page on ports that record closing and answer the lock offer.
 * Most tests act on the page's state object or its named widgets and compare state, stored
 * preferences and logged events. Edit mode in the shared BookmarkStore links the parts: it stops
 * the countdown, changes what a tap does and is switched on during a drag. Countdown ticks are
 * called by hand, so no test waits real seconds for them.
 */
#include "app/engagement/bookmark_store.h"
#include "app/engagement/bookmarks_section.h"
#include "app/engagement/draggable_site_tile.h"
#include "app/engagement/pages/sites_portal_page.h"
#include "app/engagement/parental_lock_state.h"
#include "app/engagement/top_site_category_tabs.h"
#include "app/engagement/top_site_tile_base.h"
#include "app/service/freshness_marks.h"
#include "tests/app/engagement/engagement_fixture.h"
#include "tests/support/fake_drag_loop.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

namespace kestro::engagement {
namespace {

using core::Json;

core::TopSitePtr portalSite(const char* title, Json extra = Json::object()) {
    Json record{{"title", title}, {"field_links", std::string("https://") + title + ".test"}};
    for (const auto& [key, value] : extra.items()) record[key] = value;
    return std::make_shared<const core::TopSiteRecord>(std::move(record));
}

// Sets up what the page reads before one can be opened: the lock state, the loaded bookmarks, and
// a catalogue with a restricted "adult" category beside unrestricted ones. The news site stands in
// both "featured" and "news" as one shared record.
class SitesPortalTest : public testing::EngagementTest {
protected:
    SitesPortalTest() {
        // lock() dereferences the current lock state without a check, so this has to be registered
        // before anything calls it.
        core::services().registerInstance(std::make_unique<ParentalLockState>());
        store_ = std::make_unique<BookmarkStore>(&preferences(), &client());
        store_->loadBookmarks();
        // A load already under way: the page waits on nothing.
        service::setInFlight(client(), QStringLiteral("top_sites"), true);
        const auto news = portalSite("news");
        const auto adult = portalSite("adult", Json{{"field_category_restricted", "1"}});
        auto sites = std::make_shared<core::TopSitesMap>();
        sites->categories = {{QStringLiteral("featured"), {news}},
                             {QStringLiteral("news"), {news}},
                             {QStringLiteral("adult"), {adult}},
                             {QStringLiteral("video"), {portalSite("video")}}};
        setSites(sites);
    }

    // Stores the catalogue under the current language and then tells the listeners. The order
    // matters because a page that is already open rebuilds from the map when notified; this lets a
    // test swap the catalogue under an open page.
    static void setSites(core::TopSitesMapPtr sites) {
        auto& translator = core::Translator::instance();
        translator.topSitesByLanguage.insert(translator.language(), std::move(sites));
        translator.notifyListeners();
    }

    static ParentalLockState& lock() { return *ParentalLockState::current(); }

    // A page on scripted ports: always shown, closing counted, the lock offer answered by
    // `offerAnswer` (switching the lock on as the real offer does).
    std::unique_ptr<SitesPortalPage> openPortal(bool onConnect) {
        // The ports capture the fixture, so a page must not outlive it. The tests keep the page in
        // a local variable, which is destroyed first.
        SitesPortalPorts ports;
        // Turns false as soon as the page has asked to close, until a test resets closed_.
        ports.shown = [this] { return !closed_; };
        ports.close = [this] { closed_ = true; };
        ports.offerLock = [this]() -> QCoro::Task<bool> {
            ++offers_;
            // The lock is switched on before the answer is returned, so by the time the page
            // continues, the restricted categories are already locked.
            if (offerAnswer_) lock().setParentalLock(true);
            co_return offerAnswer_;
        };
        auto page = std::make_unique<SitesPortalPage>(onConnect, store_.get(), std::move(ports));
        page->resize(420, 720);
        page->show();
        return page;
    }

    // The page's widgets once the replaced ones are gone.
    template <typename T>
    static T* shownChild(const SitesPortalPage& page, const QString& name = {}) {
        // Widgets given to deleteLater() stay children of the page until their deferred delete is
        // handled, and findChild could return one of them. Sending those events first leaves the
        // current widgets. A pointer fetched before this call may be dangling after it if its
        // widget was replaced.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return page.findChild<T*>(name);
    }

    // Gives an empty string both when the label is missing and when it is hidden. Visibility is
    // asked relative to the page, so whether the page itself is on screen plays no part.
    static QString countdownText(const SitesPortalPage& page) {
        auto* label = page.findChild<QLabel*>(QStringLiteral("sitesCountdown"));
        return label && label->isVisibleTo(&page) ? label->text() : QString();
    }

    std::unique_ptr<BookmarkStore> store_;
    // Stays set once the page has asked to close; a test that opens several pages has to clear it.
    bool closed_ = false;
    bool offerAnswer_ = false;
    int offers_ = 0;
};

TEST_F(SitesPortalTest, OpenedFromTheMenuHasNoCountdown) {
    // The preference is stored before the page opens, because the page takes its switches from it.
    // Showing is stored as false, so the "don't show" box starts out checked.
    kestro::testing::runTask(preferences().setPreferenceBool(kShowSitesOnConnectKey, false));
    auto page = openPortal(false);
    const auto& state = page->state();
    EXPECT_FALSE(state.countdownRunning());
    EXPECT_EQ(state.dontShowLabelKey(), QStringLiteral("not_show_sites_again_on_connect"));
    // Staying open has a meaning only where a countdown would close the page, so the box is hidden
    // when the page comes from the menu.
    EXPECT_FALSE(
        page->findChild<QWidget*>(QStringLiteral("sitesStayOpenBox"))->isVisibleTo(page.get()));
    EXPECT_TRUE(page->findChild<QCheckBox*>(QStringLiteral("sitesDontShowBox"))->isChecked());
    EXPECT_EQ(
        page->findChild<QPushButton*>(QStringLiteral("sitesDontShowText"))->text(),
        core::Translator::instance().translate(QStringLiteral("not_show_sites_again_on_connect")));
    EXPECT_EQ(state.selectedCategory(), QStringLiteral("featured"));
    ASSERT_NE(page->findChild<TopSiteCategoryTabs*>(), nullptr);
}

TEST_F(SitesPortalTest, TheCountdownRunsFromThirtyAndClosesOnTheThirtyFirstTick) {
    auto page = openPortal(true);
    auto& state = page->state();
    ASSERT_TRUE(state.countdownRunning());
    EXPECT_EQ(state.dontShowLabelKey(), QStringLiteral("not_show_sites_again"));
    EXPECT_TRUE(countdownText(*page).contains(QStringLiteral("30")));
    // Thirty ticks take the counter from 30 to 0 and the page is still open, showing 0. Only the
    // next tick closes it and stops the countdown.
    for (int tick = 1; tick <= 30; ++tick) state.tickCountdown();
    EXPECT_EQ(state.secondsLeft(), 0);
    EXPECT_TRUE(countdownText(*page).contains(QStringLiteral("0")));
    EXPECT_FALSE(closed_);
    state.tickCountdown();
    EXPECT_TRUE(closed_);
    EXPECT_FALSE(state.countdownRunning());
}

TEST_F(SitesPortalTest, StayOpenStopsTheCountdownAndIsStored) {
    kestro::testing::runTask(preferences().setPreferenceBool(kSitesStayOpenKey, true));
    auto page = openPortal(true);
    auto& state = page->state();
    EXPECT_FALSE(state.countdownRunning());
    EXPECT_TRUE(page->findChild<QCheckBox*>(QStringLiteral("sitesStayOpenBox"))->isChecked());

    // Ticks that arrive while the countdown is stopped must have no effect: once staying open is
    // switched off, counting begins at the full 30.
    for (int tick = 0; tick < 3; ++tick) state.tickCountdown();
    // The text beside the box works as a button of its own and toggles the same switch.
    page->findChild<QPushButton*>(QStringLiteral("sitesStayOpenText"))->click();
    EXPECT_FALSE(state.stayOpen());
    ASSERT_TRUE(state.countdownRunning());
    EXPECT_EQ(state.secondsLeft(), 30);
    EXPECT_EQ(preferences().getPreferenceBool(kSitesStayOpenKey), false);
    ASSERT_EQ(events(QStringLiteral("sites_stay_open")).size(), 1u);
    // The extra parentheses are needed because the preprocessor would split the macro argument at
    // the comma inside the braces.
    EXPECT_EQ(events(QStringLiteral("sites_stay_open"))[0], (Json{{"value", 0}}));

    state.setSitesStayOpen(true);
    EXPECT_FALSE(state.countdownRunning());
    EXPECT_EQ(preferences().getPreferenceBool(kSitesStayOpenKey), true);
}

TEST_F(SitesPortalTest, TheDontShowSwitchStoresTheOpposite) {
    auto page = openPortal(true);
    auto* box = page->findChild<QCheckBox*>(QStringLiteral("sitesDontShowBox"));
    // The box says "don't show" while the preference says "show", so checking the box stores and
    // logs false. The click on the text then turns it back, giving the logged values 0 and 1 in
    // that order.
    box->click();
    EXPECT_FALSE(page->state().showSitesOnConnect());
    EXPECT_EQ(preferences().getPreferenceBool(kShowSitesOnConnectKey), false);
    page->findChild<QPushButton*>(QStringLiteral("sitesDontShowText"))->click();
    EXPECT_TRUE(page->state().showSitesOnConnect());
    EXPECT_FALSE(box->isChecked());
    const auto logged = events(QStringLiteral("show_sites_on_connect"));
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], (Json{{"value", 0}}));
    EXPECT_EQ(logged[1], (Json{{"value", 1}}));
}

TEST_F(SitesPortalTest, BookmarkEditingPausesTheCountdownAndBackOrEscapeEndIt) {
    auto page = openPortal(true);
    auto& state = page->state();
    // Five ticks leave 25 seconds. The 30 expected after editing therefore shows that the
    // countdown starts over and doesn't resume.
    for (int tick = 0; tick < 5; ++tick) state.tickCountdown();
    store_->setBookmarkEditMode(true);
    EXPECT_FALSE(state.countdownRunning());
    EXPECT_TRUE(countdownText(*page).isEmpty());

    // Back has two stages: during editing it just ends edit mode and the countdown returns; with
    // no editing going on it closes the page.
    page->requestBack();
    EXPECT_FALSE(closed_);
    EXPECT_FALSE(store_->isEditMode());
    ASSERT_TRUE(state.countdownRunning());
    EXPECT_EQ(state.secondsLeft(), 30);

    store_->setBookmarkEditMode(true);
    // Escape with Shift held is not a request to go back, so edit mode survives it.
    QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Escape, Qt::ShiftModifier);
    QCoreApplication::sendEvent(page.get(), &shifted);
    EXPECT_TRUE(store_->isEditMode());
    // The last argument marks the key press as an auto-repeat. A held Escape may end edit mode,
    // but the page must still be open afterwards.
    QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(page.get(), &repeated);
    EXPECT_FALSE(store_->isEditMode());
    EXPECT_FALSE(closed_);

    page->requestBack();
    EXPECT_TRUE(closed_);
}

TEST_F(SitesPortalTest, ARestrictedCategoryOffersTheLockFirst) {
    struct Case {
        const char* name;
        bool answer;
        int popupCount;
        int offers;
        const char* selected;
    };
    // Three outcomes of choosing a restricted category. Accepting the lock keeps "featured",
    // because "adult" has just been locked away. Closing the offer lets the switch go ahead. A
    // popup count of 3 has reached the limit, so nothing is offered and the switch happens
    // directly.
    const Case cases[] = {
        {"lock chosen keeps the selection", true, 0, 1, "featured"},
        {"offer closed switches", false, 0, 1, "adult"},
        {"at the limit no offer", false, 3, 0, "adult"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lock state and the counters outlive a round, so each round sets them again before
        // opening its own page.
        lock().setParentalLock(false);
        lock().setParentalLockPopupCount(c.popupCount);
        offerAnswer_ = c.answer;
        offers_ = 0;
        auto page = openPortal(false);
        // Selecting is a task because it may wait for the answer to the lock offer; it has to
        // finish before the selection is read.
        kestro::testing::runTask(page->state().selectCategory(QStringLiteral("adult")));
        EXPECT_EQ(offers_, c.offers);
        EXPECT_EQ(page->state().selectedCategory(), QString::fromLatin1(c.selected));
        QStringList tabs;
        if (auto* shown = shownChild<TopSiteCategoryTabs>(*page)) {
            for (auto* tab : shown->tabs()) tabs << tab->objectName();
        }
        // The tab disappears exactly when the lock was accepted. In the other two cases the lock
        // stays off and the tab remains.
        EXPECT_EQ(tabs.contains(QStringLiteral("categoryTab_adult")), !c.answer);
    }
    // An unrestricted category switches at once.
    lock().setParentalLock(false);
    // With the count back at 0 an offer would be possible, so the absence of one is due to the
    // category being unrestricted and not to the limit.
    lock().setParentalLockPopupCount(0);
    offers_ = 0;
    auto page = openPortal(false);
    kestro::testing::runTask(page->state().selectCategory(QStringLiteral("video")));
    EXPECT_EQ(offers_, 0);
    EXPECT_EQ(page->state().selectedCategory(), QStringLiteral("video"));
}

TEST_F(SitesPortalTest, TheLockMovesTheSelectionOffARestrictedCategory) {
    // At the limit no offer gets in the way, so "adult" can be selected while the lock is off.
    lock().setParentalLockPopupCount(3);
    auto page = openPortal(false);
    kestro::testing::runTask(page->state().selectCategory(QStringLiteral("adult")));
    ASSERT_EQ(page->state().selectedCategory(), QStringLiteral("adult"));
    lock().setParentalLock(true);
    EXPECT_EQ(page->state().selectedCategory(), QStringLiteral("featured"));

    // Every category restricted: the lock message replaces the tabs.
    auto only = std::make_shared<core::TopSitesMap>();
    // This site is restricted through field_age_restricted with a boolean, where the fixture uses
    // field_category_restricted with the text "1". Both have to count as restricted.
    only->categories = {
        {QStringLiteral("adult"), {portalSite("adult", Json{{"field_age_restricted", true}})}}};
    setSites(only);
    EXPECT_EQ(shownChild<TopSiteCategoryTabs>(*page), nullptr);
    EXPECT_NE(shownChild<QLabel>(*page, QStringLiteral("topSitesLockedMessage")), nullptr);
    // The selection stays at "featured" even though the new catalogue has no such category.
    EXPECT_EQ(page->state().selectedCategory(), QStringLiteral("featured"));
}

TEST_F(SitesPortalTest, NothingLoadedShowsTheRefreshButton) {
    setSites(std::make_shared<core::TopSitesMap>());
    auto page = openPortal(false);
    // The result of the wait is not used; the assertion on the next line fails the test if loading
    // never ends.
    kestro::testing::spinUntil([&] { return !page->state().topSitesLoading(); });
    ASSERT_FALSE(page->state().topSitesLoading());
    auto* refresh = shownChild<QPushButton>(*page, QStringLiteral("topSitesRefresh"));
    ASSERT_NE(refresh, nullptr);
    EXPECT_NE(shownChild<QLabel>(*page, QStringLiteral("topSitesEmpty")), nullptr);
    EXPECT_EQ(shownChild<TopSiteCategoryTabs>(*page), nullptr);
}

TEST_F(SitesPortalTest, ADroppedSiteBecomesABookmark) {
    auto page = openPortal(true);
    auto* section = page->findChild<BookmarksSection*>();
    ASSERT_NE(section, nullptr);
    // The drop is handed straight to the section, without a drag. The bookmark takes its link from
    // the dropped data, which here differs from the catalogue's news.test, and an empty logo does
    // not prevent it.
    const QString key = section->handleDrop(
        Json{{"title", "News"}, {"link", "https://news.example"}, {"logo", ""}});
    EXPECT_EQ(key, QStringLiteral("bookmark_added_msg"));
    EXPECT_TRUE(store_->hasBookmark(QStringLiteral("https://news.example")));
}

// The tabs are measured once they are laid out, also when that happens after the page was
// built: all tabs then take the measured width.
TEST_F(SitesPortalTest, TheTabsAreMeasuredOnceLaidOut) {
    // Builds the page by hand because it needs a parent window that is still hidden, whereas
    // openPortal() shows the page at once.
    SitesPortalPorts ports;
    ports.shown = [] { return true; };
    ports.close = [] {};
    QWidget window;
    window.resize(420, 720);
    auto* page = new SitesPortalPage(false, store_.get(), std::move(ports), &window);
    page->resize(420, 720);
    // Gives a measurement that was queued too early several turns of the event loop in which to
    // run. As the window is hidden, nothing is laid out and no width may be stored.
    for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
    EXPECT_FALSE(page->state().measuredTabWidth().has_value());
    window.show();
    ASSERT_TRUE(
        kestro::testing::spinUntil([&] { return page->state().measuredTabWidth().has_value(); }));
    // Fetched after the measurement, since measuring builds the tabs again and an earlier pointer
    // would be stale.
    auto* tabs = shownChild<TopSiteCategoryTabs>(*page);
    ASSERT_NE(tabs, nullptr);
    EXPECT_GT(*page->state().measuredTabWidth(), 0);
    for (auto* tab : tabs->tabs()) EXPECT_EQ(tab->width(), *page->state().measuredTabWidth());
}

// Measuring the tabs builds the tabs again and leaves the tiles a person sees; the measured
// tabs switch the category on a click.
TEST_F(SitesPortalTest, MeasuringTheTabsLeavesTheTiles) {
    auto page = openPortal(false);
    // A QPointer becomes null when its widget is deleted, so it tells a tile that was kept from
    // one that was rebuilt.
    const QPointer<DraggableSiteTile> tile = shownChild<DraggableSiteTile>(*page);
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(
        kestro::testing::spinUntil([&] { return page->state().measuredTabWidth().has_value(); }));
    auto* tabs = shownChild<TopSiteCategoryTabs>(*page);
    ASSERT_NE(tabs, nullptr);
    for (auto* tab : tabs->tabs()) EXPECT_EQ(tab->width(), *page->state().measuredTabWidth());
    EXPECT_EQ(shownChild<DraggableSiteTile>(*page), tile.data());
    ASSERT_TRUE(tile);

    auto* video = tabs->findChild<QPushButton*>(QStringLiteral("categoryTab_video"));
    ASSERT_NE(video, nullptr);
    // The rebuilt tab must be visible before the click, since the test sends a real mouse click
    // and not a call to the button.
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return video->isVisible(); }));
    QTest::mouseClick(video, Qt::LeftButton);
    ASSERT_TRUE(kestro::testing::spinUntil(
        [&] { return page->state().selectedCategory() == QLatin1String("video"); }));
    // The lookup also carries out the pending deletes. It has to come before the check on the old
    // tile, which would otherwise still exist.
    auto* shown = shownChild<DraggableSiteTile>(*page);
    EXPECT_FALSE(tile);
    ASSERT_NE(shown, nullptr);
    auto* face = qobject_cast<TopSiteTileBase*>(shown->tile());
    ASSERT_NE(face, nullptr);
    // The "video" category holds a single site with that same title, so the title proves which
    // category the tiles come from.
    EXPECT_EQ(face->fields().title, QStringLiteral("video"));
}

// The only ad of the header region runs its time, then starts again in the same view: shown
// and counted anew each time, its region taken while it shows.
TEST_F(SitesPortalTest, TheOnlyHeaderAdStartsAgainAfterItsDisplayTime) {
    const QString region = QStringLiteral("top_sites_header");
    auto record = adRecordFromItem(Json{{"field_type", "text"},
                                        {"field_target", "free"},
                                        {"title", "Offer"},
                                        {"body", "Fast servers"},
                                        {"field_display_time", 1},
                                        {"field_region", core::toStd(region)}});
    ASSERT_TRUE(record.has_value());
    // Taken by reference, so the two lines below change the catalogue itself. The ad has to be in
    // place before the page opens.
    auto& language = AdCatalog::current().ads[core::Translator::instance().language()];
    language.regions.append(region);
    language.byRegion.insert(region, {std::make_shared<AdRecord>(std::move(*record))});
    // A display time of 1 multiplied by 2 makes the ad run for 2 seconds, which is the step the
    // clock takes in each round below.
    configure({{"ads_banner_time_multiplier", "2"}});

    auto page = openPortal(false);
    QCoreApplication::processEvents();
    auto* view = shownChild<AdView>(*page);
    ASSERT_NE(view, nullptr);
    const QPointer<AdView> first(view);
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // The rotation counter rises by one each time the ad is shown, so it reaches 1, 2 and 3 in
        // turn. The view must be the same object throughout: the ad restarts inside it and the
        // view isn't replaced.
        ASSERT_TRUE(kestro::testing::spinUntil(
            [&] { return AdCatalog::current().rotation.value(region) == round; }));
        EXPECT_TRUE(isAdRegionActive(region));
        EXPECT_EQ(shownChild<AdView>(*page), first.data());
        clock_->advanceSeconds(2);
    }
    EXPECT_EQ(events(QStringLiteral("ad_display")).size(), 1u);  // one report per title and view
    // Destroying the page must give the region back.
    page.reset();
    EXPECT_FALSE(isAdRegionActive(region));
}

// A person presses on a tile of the portal, drags it and lets go: on the bookmark row, which
// bookmarks it, or elsewhere. The drag pauses the countdown; the release is no tap.
class SitesPortalDragTest : public SitesPortalTest {
protected:
    // Replaces the platform's drag loop with a scripted one, so a drag runs without a desktop. The
    // services own the loop; loop_ is a plain pointer kept for giving it instructions and reading
    // its run counter.
    SitesPortalDragTest() {
        auto loop = std::make_unique<kestro::testing::FakeDragLoop>();
        loop_ = loop.get();
        core::services().registerInstance<platform::DragLoop>(std::move(loop));
    }

    // Presses on the tile's face and moves the pointer past the drag distance.
    static void dragTile(DraggableSiteTile& tile) {
        // The events go to the face inside the draggable wrapper, since that is the widget the
        // pointer would be over.
        QWidget* face = tile.tile();
        const QPoint from = face->rect().center();
        QTest::mousePress(face, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(face, from + QPoint(QApplication::startDragDistance() + 5, 0));
        // The release lands where the press was, on the face. There it would pass for a tap if the
        // drag didn't suppress it.
        QTest::mouseRelease(face, Qt::LeftButton, Qt::NoModifier, from);
    }

    kestro::testing::FakeDragLoop* loop_ = nullptr;
};

TEST_F(SitesPortalDragTest, DraggingATileOntoTheBookmarkRowBookmarksTheSite) {
    struct Case {
        const char* name;
        bool ontoTheRow;
        bool alreadyBookmarked;
        bool bookmarkedAfter;
    };
    const Case cases[] = {
        {"onto the row", true, false, true},
        {"let go elsewhere", false, false, false},
        {"onto the row, already bookmarked", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Bookmarks from the round before are still in the store, so entries are taken from the
        // front until this link is gone.
        const QString link = QStringLiteral("https://news.test");
        while (store_->hasBookmark(link)) store_->removeBookmarkAt(0);
        if (c.alreadyBookmarked) ASSERT_TRUE(store_->addBookmark(link, QStringLiteral("News")));
        const std::size_t before = store_->bookmarks().size();
        closed_ = false;
        launcher_->clear();
        auto page = openPortal(true);
        // Four ticks leave 26 seconds, so the 30 expected at the end can only come from a fresh
        // start.
        for (int tick = 0; tick < 4; ++tick) page->state().tickCountdown();
        auto* tile = shownChild<DraggableSiteTile>(*page);
        ASSERT_NE(tile, nullptr);
        auto* section = page->findChild<BookmarksSection*>();
        ASSERT_NE(section, nullptr);

        // These hold what is true only while the drag runs, for checking afterwards. Their
        // starting values make the checks fail if the callback is never called: "unseen" is not
        // empty, and the opacity has no value.
        bool editing = false;
        QString countdownWhileDragging = QStringLiteral("unseen");
        std::optional<double> opacity;
        QString carried;
        // A null target stands for letting go outside the bookmark row.
        loop_->dropOn = c.ontoTheRow ? section : nullptr;
        // The callback refers to locals of this round, so every round installs its own before
        // dragging.
        loop_->whileDragging = [&](QDrag& drag) {
            editing = store_->isEditMode();
            countdownWhileDragging = countdownText(*page);
            if (auto* faded =
                    qobject_cast<QGraphicsOpacityEffect*>(tile->tile()->graphicsEffect())) {
                opacity = faded->opacity();
            }
            if (const auto site = siteFromDragData(drag.mimeData())) {
                carried = core::jsonString(*site, "link");
            }
        };
        // The loop's counter goes on across rounds, so the check is for one more run than before.
        const int runs = loop_->runs;
        dragTile(*tile);
        QCoreApplication::processEvents();

        EXPECT_EQ(loop_->runs, runs + 1);
        EXPECT_TRUE(editing);
        EXPECT_TRUE(countdownWhileDragging.isEmpty()) << countdownWhileDragging.toStdString();
        ASSERT_TRUE(opacity.has_value());
        EXPECT_DOUBLE_EQ(*opacity, 0.4);
        EXPECT_EQ(carried, link);
        // The fade and edit mode both belong to the drag and must be gone after it, wherever the
        // tile was let go.
        EXPECT_EQ(tile->tile()->graphicsEffect(), nullptr);
        EXPECT_FALSE(store_->isEditMode());
        EXPECT_EQ(store_->hasBookmark(link), c.bookmarkedAfter);
        // The row grows by one just in the first case. An existing bookmark is not added twice:
        // with one entry before, there is still one after.
        EXPECT_EQ(store_->bookmarks().size(),
                  before + (c.ontoTheRow && !c.alreadyBookmarked ? 1 : 0));
        // The countdown starts afresh once the drag is over.
        ASSERT_TRUE(page->state().countdownRunning());
        EXPECT_EQ(page->state().secondsLeft(), 30);
        // Letting go is no tap on the tile.
        EXPECT_TRUE(launcher_->launched().isEmpty());
        EXPECT_FALSE(closed_);
    }
}

TEST_F(SitesPortalDragTest, AHoldOnATileEntersEditModeWithoutOpeningTheSite) {
    auto page = openPortal(false);
    // Once the tabs are measured the tiles stay.
    ASSERT_TRUE(
        kestro::testing::spinUntil([&] { return page->state().measuredTabWidth().has_value(); }));
    auto* tile = shownChild<DraggableSiteTile>(*page);
    ASSERT_NE(tile, nullptr);
    QWidget* face = tile->tile();
    // The button is held down and the pointer does not move, so edit mode has to come from the
    // hold by itself and no drag may start.
    QTest::mousePress(face, Qt::LeftButton);
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return store_->isEditMode(); }));
    // Letting go after a hold is no tap: it neither opens the site nor bookmarks it, and edit mode
    // stays on for the click below.
    QTest::mouseRelease(face, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(launcher_->launched().isEmpty());
    EXPECT_FALSE(store_->hasBookmark(QStringLiteral("https://news.test")));
    EXPECT_EQ(loop_->runs, 0);

    // In edit mode a tap on the tile bookmarks the site.
    QTest::mouseClick(face, Qt::LeftButton);
    EXPECT_TRUE(store_->hasBookmark(QStringLiteral("https://news.test")));
    EXPECT_TRUE(launcher_->launched().isEmpty());

    // Out of edit mode a tap opens it.
    store_->setBookmarkEditMode(false);
    QTest::mouseClick(face, Qt::LeftButton);
    // Opening goes through the event loop, unlike the bookmark change above, which was checked
    // right after the click.
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return !launcher_->launched().isEmpty(); }));
    EXPECT_EQ(launcher_->launched().front(), QUrl(QStringLiteral("https://news.test")));
}

}  // namespace
}  // namespace kestro::engagement
