/*
 * Checks the support pages from the data up: first the functions that turn served FAQ items into
 * an object of categories, then the widgets drawn from it. The content tests pass JSON in and
 * compare JSON out, so they need neither a service nor a window. The page tests go through the
 * fixture: a page is shown, the event loop runs until it has settled, and child widgets are found
 * by object name. The FAQ page and its tests read the same content through currentFaqContent, so a
 * click on the page can be checked in the data.
 */
#include "app/connection/menu_config.h"
#include "app/engagement/faq_content.h"
#include "app/support_chat/pages/contact_page.h"
#include "app/support_chat/pages/faq_page.h"
#include "app/support_chat/pages/help_page.h"
#include "tests/app/engagement/engagement_fixture.h"
#include "testservice/web_content_routes.h"

#include <QAbstractButton>
#include <QDir>
#include <QPushButton>
#include <QToolButton>

namespace kestro::engagement {
namespace {

using core::Json;
using kestro::testing::runTask;

// Keeps the order and any repeats of the entries, so a comparison with the result checks the order
// as well.
QStringList titlesOf(const Json& entries) {
    QStringList titles;
    for (const auto& entry : entries) titles.append(contentFieldText(entry, "title"));
    return titles;
}

QStringList expandedTitles(const Json& categories) {
    QStringList titles;
    for (const auto& [name, entries] : categories.items()) {
        for (const auto& entry : entries) {
            // value() gives false for an entry without the key, so a missing key and a stored
            // false both count as collapsed.
            if (entry.value("expanded", false) == true)
                titles.append(contentFieldText(entry, "title"));
        }
    }
    return titles;
}

// The result of save() is dropped: a folder that cannot be written to fails no test, and no check
// depends on the picture. A later run overwrites the same file.
void saveShot(QWidget& widget, const char* name) {
    widget.grab().save(QDir::temp().filePath(QString::fromLatin1(name)), "PNG");
}

using SupportPagesTest = testing::EngagementTest;

TEST(FaqContent, GroupsByCategoryInAnswerOrderAndLeavesOutOtherBrands) {
    const std::vector<Json> items = {
        {{"title", "B1"}, {"field_category", "<b>Basics</b>"}},
        {{"title", "P1"}, {"field_category", "Plans"}, {"field_apps", "brix|other"}},
        {{"title", "B2"}, {"field_category", "Basics"}},
        {{"title", "None"}},
        {{"title", "Other"}, {"field_category", "Plans"}, {"field_apps", "other"}},
        {{"title", "Empty apps"}, {"field_category", "Plans"}, {"field_apps", "|"}},
    };
    // The brand is matched without regard to case, so "Brix" finds "brix" in "brix|other", while
    // an item that names just "other" is left out. An item with no apps field, or with "|", which
    // splits into nothing, is open to any brand.
    const Json categories = buildFaqContent(items, QStringLiteral("Brix"));
    QStringList names;
    for (const auto& [name, entries] : categories.items()) names.append(core::fromStd(name));
    // Categories stand in the order in which the items first name them. The item without a
    // category is kept in a group of its own, last here because it comes after Basics and Plans.
    EXPECT_EQ(names, (QStringList{"Basics", "Plans", ""}));
    // B1 has its category in bold markup and B2 in plain text; both land in one group because the
    // markup is removed before grouping.
    EXPECT_EQ(titlesOf(categories["Basics"]), (QStringList{"B1", "B2"}));
    EXPECT_EQ(titlesOf(categories["Plans"]), (QStringList{"P1", "Empty apps"}));
    EXPECT_EQ(titlesOf(categories[""]), QStringList{QStringLiteral("None")});
}

// The field holds objects separated by commas, without the brackets of an array. Text that reads
// as such a list becomes an array, with markup taken out of the link titles and a stray value such
// as 3 kept in place. Text that does not parse stays as it is, and a value that is not text, such
// as 12, becomes null.
TEST(FaqContent, FieldLinksDecodeToLinkObjectsOrStayAsTheyCame) {
    const struct {
        Json value;
        Json expected;
    } cases[] = {
        {Json(
             R"({"uri": "https://a.example/x", "title": "<b>A</b>"}, {"uri": "https://b.example/y", "title": "B"})"),
         Json::array({{{"uri", "https://a.example/x"}, {"title", "A"}},
                      {{"uri", "https://b.example/y"}, {"title", "B"}}})},
        {Json(R"({"uri": "https://a.example/x"}, 3)"),
         Json::array({{{"uri", "https://a.example/x"}}, 3})},
        {Json("not json"), Json("not json")},
        {Json(""), Json(nullptr)},
        {Json(12), Json(nullptr)},
        {Json(nullptr), Json(nullptr)},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.value.dump());
        const Json entry = faqEntryFromItem(Json{{"title", "T"}, {"field_links", example.value}});
        EXPECT_EQ(entry["field_links"], example.expected);
    }
}

// With contain false the whole title must match, so "connect" expands nothing; with contain true
// it finds the three titles. The call also collapses: "Connect faster" starts expanded but is
// missing from the first expected list.
TEST(FaqContent, ExpandingMatchesTitlesIgnoringCase) {
    const Json content = {{"A", Json::array({{{"title", "How to Connect"}},
                                             {{"title", "Connect faster"}, {"expanded", true}}})},
                          {"B", Json::array({{{"title", "how to connect"}}})}};
    const struct {
        QString title;
        bool contain;
        QStringList expanded;
    } cases[] = {
        {"HOW TO CONNECT", false, {"How to Connect", "how to connect"}},
        {"connect", true, {"How to Connect", "Connect faster", "how to connect"}},
        {"connect", false, {}},
        {"", true, {}},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.title.toStdString());
        // The call edits its argument in place, so each case works on a fresh copy.
        Json categories = content;
        expandMatchingFaqEntries(categories, example.title, example.contain);
        EXPECT_EQ(expandedTitles(categories), example.expanded);
    }
}

TEST_F(SupportPagesTest, TheFaqPageLoadsExpandsByItsTitleAndOffersLinkButtons) {
    useTestService();
    showScreen();
    configure(Json{{"faq_link", "https://127.0.0.1/faq"}});
    support_chat::FaqPage page(QStringLiteral("connect"), true);
    page.resize(420, 720);
    page.show();
    // The load is asynchronous: show() returns while it is still under way.
    EXPECT_TRUE(page.loading());
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return !page.loading(); }));
    // Whether the configured link can be opened is settled apart from the load, so it gets a wait
    // of its own before the faqMore button is looked up.
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return page.moreLinkOpenable(); }));
    QCoreApplication::processEvents();
    const Json& categories = currentFaqContent(core::Translator::instance());
    EXPECT_EQ(expandedTitles(categories), QStringList{QStringLiteral("How do I connect?")});
    EXPECT_EQ(page.findChildren<QWidget*>(QStringLiteral("faqCategory")).size(), 2);
    // The expanded entry's links: the one with a title is a button.
    const auto links = page.findChildren<QPushButton*>(QStringLiteral("faqLink"));
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0]->text(), QStringLiteral("Read more"));
    EXPECT_NE(page.findChild<QPushButton*>(QStringLiteral("faqMore")), nullptr);
    saveShot(page, "faq_page.png");

    links[0]->click();
    // The click returns before the launcher has been called, so the recorded launch is waited for.
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return !launcher_->launched().isEmpty(); }));
    EXPECT_EQ(launcher_->launched().last().toString(),
              QStringLiteral("https://127.0.0.1/help/connect"));
    EXPECT_EQ(events(QStringLiteral("launch_url_faq")).size(), 1u);

    // Collapsing stores the state in the shared entry.
    auto titles = page.findChildren<QToolButton*>(QStringLiteral("faqEntryTitle"));
    ASSERT_FALSE(titles.isEmpty());
    // The first title belongs to the expanded entry, as collapsing it leaves the list of expanded
    // titles empty.
    titles[0]->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(expandedTitles(currentFaqContent(core::Translator::instance())).isEmpty());
}

TEST_F(SupportPagesTest, AFailedFaqLoadShowsTheEmptyStateAndRefreshForcesALoad) {
    useTestService();
    service_.webContents().set(QStringLiteral("faq"), QStringLiteral("en"),
                               {"[]", testservice::WebContentShape::Content, 500});
    support_chat::FaqPage page({}, false);
    page.show();
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return !page.loading(); }));
    QCoreApplication::processEvents();
    auto* refresh = page.findChild<QPushButton*>(QStringLiteral("faqRefresh"));
    ASSERT_NE(refresh, nullptr);
    EXPECT_NE(page.findChild<QWidget*>(QStringLiteral("faqEmpty")), nullptr);
    EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("faqMore")), nullptr);

    // The good answer has to be in place before the click, since the click starts the new request.
    service_.webContents().set(QStringLiteral("faq"), QStringLiteral("en"),
                               {testservice::defaultEnglishFaq()});
    refresh->click();
    ASSERT_TRUE(kestro::testing::spinUntil([&] {
        return !page.loading() && page.findChild<QWidget*>(QStringLiteral("faqCategory"));
    }));
    // A widget released with deleteLater stays a child until its deferred delete is delivered, and
    // would still be found by name. This delivers those events before the old button is looked
    // for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page.findChild<QPushButton*>(QStringLiteral("faqRefresh")), nullptr);
    EXPECT_FALSE(client().freshness().inFlight.value(kFaqContentKey, false));
}

TEST_F(SupportPagesTest, ContactItemsTakeTheConfiguredWidthAndTheFillersTheCellWidth) {
    // One measure is given as text and the other as a number; both are read.
    configure(Json{{"contact_menu_width", "100"}, {"contact_menu_vertical_padding", 12}});
    const auto measures = support_chat::ContactGridMeasures::fromConfig();
    EXPECT_EQ(measures.itemWidth, 100);
    EXPECT_EQ(measures.rowGap, 12);
    EXPECT_EQ(measures.cellWidth(), 130);

    support_chat::ContactPage page(nullptr);
    page.resize(420, 720);
    page.show();
    QCoreApplication::processEvents();
    const auto items = page.findChildren<QWidget*>(QStringLiteral("contactItem"));
    const auto fillers = page.findChildren<QWidget*>(QStringLiteral("contactFiller"));
    EXPECT_EQ(items.size(), int(connection::MenuConfig::current().contactMenu().size()));
    ASSERT_EQ(fillers.size(), 4);
    for (auto* filler : fillers) EXPECT_EQ(filler->width(), 130);
    ASSERT_FALSE(items.isEmpty());
    // The item's widget fills its whole cell, so it measures 130 like the fillers and not the
    // configured 100.
    EXPECT_EQ(items[0]->width(), 130);
    // Two cells of 130 fit in a row of 380: the second row starts the gap below the first.
    EXPECT_EQ(items[0]->y(), items[1]->y());
    // A third cell would bring the row to 390, more than 380, so the third item wraps to the left
    // edge under the first.
    EXPECT_EQ(items[2]->y(), items[0]->y() + items[0]->height() + 12);
    EXPECT_EQ(items[2]->x(), items[0]->x());
    saveShot(page, "contact_page.png");
}

TEST_F(SupportPagesTest, TheHelpPageListsTheHelpMenuRows) {
    support_chat::HelpPage page(nullptr);
    page.resize(420, 720);
    page.show();
    QCoreApplication::processEvents();
    // Rows are found by "menu_" followed by the entry's id, so renaming an id breaks these
    // lookups.
    EXPECT_NE(page.findChild<QWidget*>(QStringLiteral("menu_faq")), nullptr);
    EXPECT_NE(page.findChild<QWidget*>(QStringLiteral("menu_liveChat")), nullptr);
    saveShot(page, "help_page.png");
}

}  // namespace
}  // namespace kestro::engagement
