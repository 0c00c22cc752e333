/*
 * Checks the site widgets by calling them directly: the width arithmetic of the featured grid and
 * the category tabs, the bookmark toggle, the tiles, the logo icon, the bookmark section, the
 * browser page and the search bar. The tiles, the toggle and the bookmark section work on one
 * BookmarkStore, whose edit mode decides whether a tap opens a site or changes its bookmark. A
 * change made through one widget is therefore checked through another or through the store.
 * Launches, logo decoding and rebuilt rows arrive through the event loop, so tests wait for them
 * with spinUntil before checking.
 */
#include "app/engagement/bookmark_store.h"
#include "app/engagement/bookmarks_section.h"
#include "app/engagement/draggable_site_tile.h"
#include "app/engagement/featured_site_tile.h"
#include "app/engagement/site_bookmark_toggle.h"
#include "app/engagement/site_icon.h"
#include "app/engagement/top_site_category_tabs.h"
#include "app/engagement/top_site_tiles.h"
#include "app/engagement/web_browser_page.h"
#include "app/engagement/web_search_bar.h"
#include "tests/app/engagement/engagement_fixture.h"

#include <QBuffer>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace kestro::engagement {
namespace {

using core::Json;

class SiteViewsTest : public testing::EngagementTest {
protected:
    SiteViewsTest() {
        store_ = std::make_unique<BookmarkStore>(&preferences(), &client());
        store_->loadBookmarks();
    }
    // Passing a null link leaves field_links out of the record altogether, which gives a site that
    // can be neither opened nor bookmarked.
    static Json topSite(const char* title, const char* link, const char* logo = "data") {
        Json record{{"title", title}, {"body", "<p>About</p>"}};
        if (link) record["field_links"] = link;
        record["field_logo"] = logo;
        return record;
    }
    // Tiles and sections receive this as a raw pointer, so they must be gone before the fixture
    // is. The store in turn points to the base fixture's preferences and client, which outlive it
    // because derived members are destroyed first.
    std::unique_ptr<BookmarkStore> store_;
};

TEST(FeaturedGrid, ColumnsFollowTheWidth) {
    struct Case {
        double width;
        int columns;
    };
    // The cases fit one column per full 50 of width, less one, with a floor of five: 349 gives 6 -
    // 1 = 5, 350 gives 7 - 1 = 6, and 100 would give 1 but stays at 5.
    const Case cases[] = {{290, 5}, {300, 5}, {349, 5}, {350, 6}, {400, 7}, {100, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(featuredColumns(c.width), c.columns);
    }
    // The gaps come off before the width is shared out, 8 for each pair of neighbouring columns:
    // five columns lose 4 * 8 = 32, seven lose 6 * 8 = 48.
    EXPECT_DOUBLE_EQ(featuredTileWidth(290), (290.0 - 32) / 5);
    EXPECT_DOUBLE_EQ(featuredTileWidth(400), (400.0 - 48) / 7);
}

TEST(CategoryTabs, AlignmentAndWidth) {
    struct Case {
        std::optional<const char*> value;
        Qt::Alignment want;
    };
    // An absent setting and an unknown word fall back to different sides: no value gives right,
    // while "middle" gives left.
    const Case cases[] = {{std::nullopt, Qt::AlignRight}, {"left", Qt::AlignLeft},
                          {"start", Qt::AlignLeft},       {"right", Qt::AlignRight},
                          {"end", Qt::AlignRight},        {"center", Qt::AlignHCenter},
                          {"justify", Qt::AlignJustify},  {"middle", Qt::AlignLeft}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("<none>"));
        // Keeps "no value" apart from a string, since the two take different defaults.
        const auto value =
            c.value ? std::optional<QString>(QString::fromLatin1(*c.value)) : std::nullopt;
        EXPECT_EQ(categoryTabAlignment(value), c.want);
    }
    // The limit is a quarter of the first argument, raised to at least 105 and then capped by the
    // second. So 420 / 4 = 105 and 800 / 4 = 200 pass unchanged, 200 is cut to 150 by the cap, and
    // 300 / 4 = 75 is raised to 105.
    EXPECT_EQ(categoryTabsWidthLimit(420, 420), 105);
    EXPECT_EQ(categoryTabsWidthLimit(800, 600), 200);
    EXPECT_EQ(categoryTabsWidthLimit(800, 150), 150);
    EXPECT_EQ(categoryTabsWidthLimit(300, 300), 105);
}

TEST_F(SiteViewsTest, CategoryTabsLabelAndSelect) {
    QWidget window;
    window.resize(420, 720);
    QString chosen;
    // With no measured width and nothing configured, the labels take the default right alignment.
    // The callback receives the category name, not the label text.
    TopSiteCategoryTabs tabs(
        std::nullopt, {QStringLiteral("featured"), QStringLiteral("video")},
        QStringLiteral("featured"), [&](QString name) { chosen = name; }, &window);
    ASSERT_EQ(tabs.tabs().size(), 2);
    auto* video = qobject_cast<QPushButton*>(tabs.tabs()[1]);
    ASSERT_NE(video, nullptr);
    // No "category_video" text: the name itself.
    EXPECT_EQ(video->text(), QStringLiteral("video"));
    EXPECT_EQ(video->property("labelAlignment").toInt(), static_cast<int>(Qt::AlignRight));
    video->click();
    EXPECT_EQ(chosen, QStringLiteral("video"));

    // The alignment is configured before the second set of tabs is built, and the new set picks it
    // up. The given width of 120 becomes the width of the tab itself.
    configure({{"top_sites_categories_align", "center"}});
    TopSiteCategoryTabs measured(120, {QStringLiteral("video")}, QString(), {}, &window);
    EXPECT_EQ(measured.tabs()[0]->property("labelAlignment").toInt(),
              static_cast<int>(Qt::AlignHCenter));
    EXPECT_EQ(measured.tabs()[0]->width(), 120);
}

TEST_F(SiteViewsTest, ToggleAddsRefusesAndRemoves) {
    QWidget window;
    const QString link = QStringLiteral("https://site.test");
    // The toggle reports what it did as a message key, so the return value tells an addition, a
    // removal and a refusal apart.
    EXPECT_EQ(
        toggleSiteBookmark(*store_, &window, link, QStringLiteral("logo"), QStringLiteral("S")),
        QStringLiteral("bookmark_added_msg"));
    EXPECT_TRUE(store_->hasBookmark(link));
    // Two more bookmarks with the same logo make the removal below prove that it picks its entry
    // by link and leaves the others.
    ASSERT_TRUE(store_->addBookmark(QStringLiteral("https://other.test"), QStringLiteral("O"),
                                    QStringLiteral("logo")));
    ASSERT_TRUE(store_->addBookmark(QStringLiteral("https://third.test"), QStringLiteral("T"),
                                    QStringLiteral("logo")));
    // Removal needs the link alone; the logo and title may be empty.
    EXPECT_EQ(toggleSiteBookmark(*store_, &window, link, QString(), QString()),
              QStringLiteral("bookmark_removed_msg"));
    EXPECT_FALSE(store_->hasBookmark(link));
    EXPECT_EQ(store_->bookmarks().size(), 2u);
    // An empty link is refused.
    EXPECT_EQ(toggleSiteBookmark(*store_, &window, QString(), QString(), QString()),
              QStringLiteral("bookmark_exists_msg"));
    // Neither an empty link nor an unknown one matches an entry, so both calls leave the two
    // bookmarks in place.
    removeBookmarksWithLink(*store_, QString());
    removeBookmarksWithLink(*store_, QStringLiteral("https://unknown.test"));
    EXPECT_EQ(store_->bookmarks().size(), 2u);
}

TEST_F(SiteViewsTest, TilesToggleInEditModeAndOpenOtherwise) {
    // Both tiles show the same link, so a bookmark made through one must appear on the other. The
    // third has no link and covers the refusals.
    TopSiteTiles tile(store_.get(), topSite("Site", "https://site.test"));
    FeaturedSiteTile featured(store_.get(), topSite("Site", "https://site.test"), 290);
    TopSiteTiles linkless(store_.get(), topSite("None", nullptr));
    EXPECT_FALSE(tile.showsBookmarkControl());
    // The font follows the tile width, not the grid width: (290 - 32) / 5 = 51.6, and 0.18 of that
    // is 9.288.
    EXPECT_DOUBLE_EQ(featured.titleFontSize(), 0.18 * (290.0 - 32) / 5);

    tile.tap();
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return (launcher_->launched().size()) == (1); }));
    const auto opened = events(QStringLiteral("launch_url_top_site"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].value("title", Json()), Json("Site"));

    store_->setBookmarkEditMode(true);
    EXPECT_TRUE(tile.showsBookmarkControl());
    EXPECT_TRUE(featured.showsBookmarkControl());
    EXPECT_FALSE(linkless.showsBookmarkControl());
    EXPECT_FALSE(tile.controlShowsBookmarked());
    // A tap in edit mode toggles: the featured tile adds the bookmark, and the tap on the other
    // tile then removes it, as both look the link up in the store.
    featured.tap();
    EXPECT_TRUE(store_->hasBookmark(QStringLiteral("https://site.test")));
    EXPECT_TRUE(tile.controlShowsBookmarked());
    tile.tap();
    EXPECT_FALSE(store_->hasBookmark(QStringLiteral("https://site.test")));
    linkless.tap();
    EXPECT_TRUE(store_->bookmarks().empty());
    // Still the single launch from before edit mode; none of the three taps in edit mode opened a
    // site.
    EXPECT_EQ(launcher_->launched().size(), 1);
}

TEST_F(SiteViewsTest, SiteIconFallsBackToTheGlyph) {
    // Gives the base64 text of a real PNG of the given size, so that a size case is refused for
    // its size and not for being unreadable.
    const auto pngOf = [](QSize size) {
        QByteArray png;
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return QString::fromLatin1(png.toBase64());
    };
    struct Case {
        const char* name;
        QString logo;
        bool loading;
        SiteIcon::Shown want;
    };
    // Each limit has its own case. 1025 * 1025 is 1,050,625 pixels; the picture one pixel high
    // breaks the side limit with few pixels; and the long text starts with a picture that would
    // pass by itself, then exceeds the character limit by that picture's length.
    const Case cases[] = {
        {"base64 picture", pngOf({4, 4}), false, SiteIcon::Shown::Logo},
        {"not base64", QStringLiteral("***not base64***"), false, SiteIcon::Shown::Glyph},
        {"base64 of no picture", QStringLiteral("aGVsbG8="), false, SiteIcon::Shown::Glyph},
        {"more pixels than a logo may have", pngOf({1025, 1025}), false, SiteIcon::Shown::Glyph},
        {"wider than a logo may be", pngOf({kMaxLogoSide + 1, 1}), false, SiteIcon::Shown::Glyph},
        {"longer text than a logo may be",
         pngOf({4, 4}) + QString(kMaxBase64LogoChars, QLatin1Char('A')), false,
         SiteIcon::Shown::Glyph},
        {"empty", QString(), false, SiteIcon::Shown::Glyph},
        {"loading", QStringLiteral("x"), true, SiteIcon::Shown::Spinner},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SiteIcon icon(std::nullopt, c.logo, c.loading);
        if (c.want == SiteIcon::Shown::Logo) {
            // Decoding finishes later, so the picture is awaited rather than expected at once.
            EXPECT_TRUE(kestro::testing::spinUntil([&] { return icon.shown() == c.want; }));
        } else {
            // Polling for the glyph could succeed before the decode has delivered anything.
            // Waiting for the decode and then running the posted events makes sure a wrongly
            // accepted picture would be seen. Empty and loading cases are checked without that
            // wait.
            if (!c.loading && !c.logo.isEmpty()) LogoImages::image(c.logo).waitForFinished();
            QCoreApplication::processEvents();
            EXPECT_EQ(icon.shown(), c.want);
        }
    }
}

TEST_F(SiteViewsTest, ALogoIsDecodedOnceForEveryIconThatShowsIt) {
    QByteArray png;
    // Size and colour differ from the pictures of the icon test above. A logo already decoded
    // there would start no new decode and upset the count below.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const QString logo = QString::fromLatin1(png.toBase64());
    // The counter runs across tests, so the difference is compared, not the total.
    const int before = LogoImages::decodesStarted();
    SiteIcon first(std::nullopt, logo, false);
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return first.shown() == SiteIcon::Shown::Logo; }));
    // A rebuilt row makes new icons of the same logos.
    SiteIcon second(std::nullopt, logo, false);
    // No event loop turn lies between building the icon and this check: an already decoded logo
    // has to show immediately.
    EXPECT_EQ(second.shown(), SiteIcon::Shown::Logo);
    EXPECT_EQ(LogoImages::decodesStarted(), before + 1);
}

TEST_F(SiteViewsTest, SectionDropsTapsAndEditMode) {
    QWidget window;
    window.resize(420, 300);
    auto* section = new BookmarksSection(store_.get(), &window);
    window.show();
    // This wait also protects the rest of the test: without it, the first frame could still come
    // later and end an edit mode that a following step relies on.
    store_->setBookmarkEditMode(true);
    // The first frame of a new section leaves edit mode.
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return bool(!store_->isEditMode()); }));

    Json site{{"title", "Dropped"}, {"link", "https://drop.test"}, {"logo", "logo"}};
    store_->setBookmarkEditMode(true);
    // A drop ends edit mode whether it adds the site or refuses it. A duplicate and a site without
    // a link get the same refusal key.
    EXPECT_EQ(section->handleDrop(site), QStringLiteral("bookmark_added_msg"));
    EXPECT_FALSE(store_->isEditMode());
    store_->setBookmarkEditMode(true);
    EXPECT_EQ(section->handleDrop(site), QStringLiteral("bookmark_exists_msg"));
    EXPECT_FALSE(store_->isEditMode());
    EXPECT_EQ(section->handleDrop(Json::object()), QStringLiteral("bookmark_exists_msg"));
    ASSERT_EQ(store_->bookmarks().size(), 1u);

    // Drag data carries the site as the drop handler reads it.
    std::unique_ptr<QMimeData> data(
        siteDragData(QStringLiteral("T"), QStringLiteral("L"), QString()));
    const auto carried = siteFromDragData(data.get());
    ASSERT_TRUE(carried);
    EXPECT_EQ(core::jsonString(*carried, "link"), QStringLiteral("L"));

    ASSERT_TRUE(kestro::testing::spinUntil([&] {
        return (section->findChildren<QPushButton*>(QStringLiteral("bookmarkTile")).size()) == (1);
    }));
    // Outside edit mode a tap opens the bookmark and logs it.
    section->tapBookmark(0);
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return (launcher_->launched().size()) == (1); }));
    EXPECT_EQ(launcher_->launched()[0].toString(), QStringLiteral("https://drop.test"));
    ASSERT_EQ(events(QStringLiteral("bookmark_tap")).size(), 1u);
    // In edit mode the add tile is inert and a tap removes.
    store_->setBookmarkEditMode(true);
    section->tapAddTile();
    EXPECT_TRUE(section->urlEmpty());
    // The row is rebuilt for edit mode through the event loop, so the remove badge is awaited
    // before the tile is tapped.
    ASSERT_TRUE(kestro::testing::spinUntil([&] {
        return (section->findChildren<QToolButton*>(QStringLiteral("bookmarkRemoveBadge"))
                    .size()) == (1);
    }));
    section->tapBookmark(0);
    EXPECT_TRUE(store_->bookmarks().empty());
    EXPECT_EQ(launcher_->launched().size(), 1);
}

TEST_F(SiteViewsTest, AddDialogNeedsAnAddress) {
    showScreen();
    auto* section = new BookmarksSection(store_.get(), window_.get());
    section->show();
    // The returned task finishes when the dialog closes, which makes isReady() a test of whether
    // the dialog is still open.
    auto shown = section->showAddBookmarkDialog();
    QLineEdit* url = nullptr;
    // The dialog's fields are looked up under the window, not the section, and the condition
    // stores the pointer it finds for use below.
    ASSERT_TRUE(kestro::testing::spinUntil([&] {
        return bool((url = window_->findChild<QLineEdit*>(QStringLiteral("bookmarkUrlField"))));
    }));
    auto* name = window_->findChild<QLineEdit*>(QStringLiteral("bookmarkNameField"));
    ASSERT_NE(name, nullptr);
    auto* confirm = window_->findChild<QPushButton*>(QStringLiteral("confirm_delete_button"));
    ASSERT_NE(confirm, nullptr);
    url->setText(QStringLiteral("   "));
    EXPECT_TRUE(section->urlEmpty());
    confirm->click();  // refused while the address is blank
    EXPECT_FALSE(shown.isReady());
    // Surrounding blanks are trimmed from the address. A name of blanks counts as none, so the
    // title becomes the address too: both end up as "example.com", with no scheme added.
    url->setText(QStringLiteral("  example.com "));
    name->setText(QStringLiteral("  "));
    EXPECT_FALSE(section->urlEmpty());
    confirm->click();
    ASSERT_TRUE(kestro::testing::runTask(std::move(shown)));
    EXPECT_TRUE(section->urlEmpty());
    ASSERT_EQ(store_->bookmarks().size(), 1u);
    EXPECT_EQ(core::jsonString(store_->bookmarks()[0], "link"), QStringLiteral("example.com"));
    EXPECT_EQ(core::jsonString(store_->bookmarks()[0], "title"), QStringLiteral("example.com"));
}

TEST_F(SiteViewsTest, BrowserPageHandsWebAddressesOn) {
    WebBrowserPage page(QStringLiteral("https://start.test/"));
    // The start address is handed on by the constructor, so it takes index 0. Of the three inputs
    // that follow, about:blank adds nothing, which leaves mailto at index 1 and example.com,
    // completed with https, at index 2.
    EXPECT_EQ(page.handedOn().size(), 1);
    page.openSearchInput(QStringLiteral("about:blank"));
    page.openSearchInput(QStringLiteral("mailto:help@example.com"));
    page.openSearchInput(QStringLiteral("example.com"));
    ASSERT_EQ(page.handedOn().size(), 3);
    EXPECT_EQ(page.handedOn()[1].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(page.handedOn()[2].toString(), QStringLiteral("https://example.com"));
    EXPECT_FALSE(page.findChild<QToolButton*>(QStringLiteral("webBackButton"))->isEnabled());
}

TEST_F(SiteViewsTest, SearchBarKeepsItsText) {
    WebSearchBar bar;
    // Text with a blank in it is no address, so submitting goes to the search host. The field must
    // keep the words afterwards.
    bar.field()->setText(QStringLiteral("two words"));
    bar.submit();
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return (launcher_->launched().size()) == (1); }));
    EXPECT_EQ(launcher_->launched()[0].host(), QStringLiteral("www.google.com"));
    EXPECT_EQ(bar.field()->text(), QStringLiteral("two words"));
    EXPECT_EQ(bar.field()->placeholderText(), QStringLiteral("Search the web or type an address"));
}

}  // namespace
}  // namespace kestro::engagement
