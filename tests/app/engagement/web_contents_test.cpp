/*
 * Checks the path of web content from the server to the screen: fetching a list by language and
 * name, reading it from either answer shape, filtering items by version, app and channel, and
 * turning relative links into full addresses. Link rewriting depends on shared state, namely the
 * host in use, the configured official site and the translator's language, so the fixture sets
 * these before a call. A refused fetch is an error, while a successful answer that cannot be read
 * gives an empty list.
 */
#include "app/engagement/web_contents.h"

#include "app/core/base/language_values.h"
#include "tests/app/engagement/engagement_fixture.h"

namespace kestro::engagement {
namespace {

using core::Json;
using kestro::testing::runTask;

class WebContentsTest : public testing::EngagementTest {
protected:
    // Lists the host, chooses it and marks it valid, so that the rewriting finds a usable host
    // without any probing.
    static void useHost(const QString& host) {
        service::currentHostList() = {host};
        service::setChosenHost(host);
        service::setValidHost(true);
    }
    static void useOfficialSite(const char* domain) {
        configure({{"official_web_domain", domain}});
    }
};

TEST_F(WebContentsTest, RewritesTheFourOpeningsAndPlainValues) {
    struct Case {
        const char* host;      // "" none
        const char* official;  // "" none
        const char* language;
        bool html;
        bool preferOfficial;
        const char* value;
        const char* want;
    };
    const char* api = "https://api.kestro.test";
    // The path is there to be dropped: the expected links keep the scheme and host of the site and
    // nothing of /any/path.
    const char* site = "https://www.kestro.test/any/path";
    const Case cases[] = {
        // HTML with an API host and an official site: links into the site, pictures through
        // the proxy.
        {api, site, "en", true, true, R"(<a href="/faq">)",
         R"(<a href="https://www.kestro.test/faq">)"},
        {api, site, "en", true, true, R"(<a href="internal:faq">)",
         R"(<a href="https://www.kestro.test/faq">)"},
        {api, site, "en", true, true, R"(<img src="/i.png">)",
         R"(<img src="https://api.kestro.test/proxy/web-content/i.png">)"},
        {api, site, "zh_hans", true, true, R"(<img src="internal:i.png">)",
         R"(<img src="https://api.kestro.test/proxy/web-content/zh-hans/i.png">)"},
        // Only the exact openings: single quotes and capitals stay.
        {api, site, "en", true, true, R"(<a href='/faq'>)", R"(<a href='/faq'>)"},
        {api, site, "en", true, true, R"(<a HREF="/faq">)", R"(<a HREF="/faq">)"},
        // A protocol-relative address is taken as root-relative.
        {api, site, "en", true, true, R"(<a href="//cdn.test/x">)",
         R"(<a href="https://www.kestro.test//cdn.test/x">)"},
        // Without an official site everything goes through the proxy.
        {api, "", "en", true, true, R"(<a href="/faq">)",
         R"(<a href="https://api.kestro.test/proxy/web-content/faq">)"},
        {api, "", "zh_hans", true, true, R"(<a href="internal:faq">)",
         R"(<a href="https://api.kestro.test/proxy/web-content/zh-hans/faq">)"},
        // Without an API host the official site stands in for the proxy.
        {"", site, "en", true, true, R"(<img src="/i.png">)",
         R"(<img src="https://www.kestro.test/i.png">)"},
        // Plain mode, official site not preferred: the proxy whenever an API host is known.
        {api, site, "en", false, false, "/ads/a.png",
         "https://api.kestro.test/proxy/web-content/ads/a.png"},
        {api, site, "zh_hans", false, false, "internal:ads/a.png",
         "https://api.kestro.test/proxy/web-content/zh-hans/ads/a.png"},
        {api, site, "en", false, true, "/offer", "https://www.kestro.test/offer"},
        {api, site, "en", false, true, "internal:offer", "https://www.kestro.test/offer"},
        {api, site, "en", false, true, "https://elsewhere.test/x", "https://elsewhere.test/x"},
        // Plain mode first drops the markup.
        {api, site, "en", false, true, "<b>Tom</b> &amp; Jerry", "Tom & Jerry"},
        // "{{lang}}" of the site is filled for internal links only.
        {api, "https://{{lang}}.kestro.test", "zh_hans", false, true, "internal:x",
         "https://zh-hans.kestro.test/x"},
        {api, "https://{{lang}}.kestro.test", "en", false, true, "/x",
         "https://{{lang}}.kestro.test/x"},
        // A bare domain names the site's host.
        {api, "www.kestro.test", "en", false, true, "/x", "https://www.kestro.test/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " host=" + c.host + " site=" + c.official + " " +
                     c.language + (c.html ? " html" : " plain"));
        // Rows without a host skip useHost, so the host of the row before would still count if the
        // state were not cleared first.
        service::hostState() = service::HostState{};
        if (*c.host) useHost(QString::fromLatin1(c.host));
        useOfficialSite(c.official);
        core::Translator::instance().setLanguage(QString::fromLatin1(c.language));
        const auto rewritten = rewriteWebContentLinks(Json(c.value), c.html, c.preferOfficial);
        // Must be fatal, because the next line dereferences the optional.
        ASSERT_TRUE(rewritten.has_value());
        EXPECT_EQ(rewritten->toStdString(), c.want);
    }
}

// Null gives no value at all, whereas a number gives its text, 5 becoming "5". HTML without one of
// the openings comes back unchanged.
TEST_F(WebContentsTest, NonTextValuesAreNotRewritten) {
    useHost(QStringLiteral("https://api.kestro.test"));
    EXPECT_EQ(rewriteWebContentLinks(Json(nullptr)), std::nullopt);
    EXPECT_EQ(rewriteWebContentLinks(Json(5)), QStringLiteral("5"));
    EXPECT_EQ(rewriteWebContentLinks(Json("no link here"), true), QStringLiteral("no link here"));
}

// An empty base does not make the result empty: the proxy path is still put in front, so the
// caller gets a root-relative address and not nullopt.
TEST_F(WebContentsTest, AnOwnTcpHostTakesTheFastestWebHostAsItsBase) {
    useHost(QStringLiteral("tcp://127.0.0.1:637"));
    useOfficialSite("");
    // No web host answered a probe: no API base, so the proxy has none either.
    EXPECT_EQ(rewriteWebContentLinks(Json("/i.png"), false, false),
              QStringLiteral("/proxy/web-content/i.png"));
}

TEST_F(WebContentsTest, OfficialSiteBase) {
    struct Case {
        const char* configured;
        std::optional<QString> want;
    };
    const Case cases[] = {
        {"https://www.kestro.test/path?q=1", QStringLiteral("https://www.kestro.test/")},
        {"http://www.kestro.test:8080", QStringLiteral("http://www.kestro.test/")},
        {"www.kestro.test", QStringLiteral("https://www.kestro.test/")},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        EXPECT_EQ(officialSiteBase(QString::fromLatin1(c.configured)), c.want);
    }
}

// The list arrives either as an array under data.content or as text in data that itself holds a
// JSON array. A bad element is treated differently in the two: [{"nid":1},5] as content gives 0
// items and still counts as complete, while the text form keeps the items before the 5 and reports
// complete as false.
TEST(WebContentsAnswer, ReadsBothShapesAndGivesEmptyListsForAnythingElse) {
    struct Case {
        const char* answer;
        bool ownTcp;
        std::size_t items;
        bool complete;
    };
    const Case cases[] = {
        {R"({"data":{"status":"ok","content":[{"nid":1},{"nid":2}]}})", false, 2, true},
        {R"({"data":"[{\"nid\":1}]"})", false, 1, true},
        // The text form does not cross a line break, and own-TCP hosts never send it.
        {R"({"data":"[{\"nid\":1},\n{\"nid\":2}]"})", false, 0, true},
        {R"({"data":"[{\"nid\":1}]"})", true, 0, true},
        // One element that is no object: nothing from the content form; the text form stops
        // there and says so.
        {R"({"data":{"content":[{"nid":1},5]}})", false, 0, true},
        {R"({"data":"[{\"nid\":1},5,{\"nid\":3}]"})", false, 1, false},
        {R"({"data":"[not json]"})", false, 0, true},
        {R"({"data":{"content":{"nid":1}}})", false, 0, true},
        {R"({"data":{"status":"ok"}})", false, 0, true},
        {R"({"data":null})", false, 0, true},
        {R"({"nothing":1})", false, 0, true},
        {R"([1,2])", false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const auto answer = core::parseJson(QByteArray(c.answer));
        // Each row is valid JSON on the outside, even "[not json]", which is a string there.
        // Bodies that do not parse at all are covered by the fetch test further down.
        ASSERT_TRUE(answer);
        const auto list = webContentsFromAnswer(*answer, c.ownTcp);
        EXPECT_EQ(list.items.size(), c.items);
        EXPECT_EQ(list.complete, c.complete);
    }
}

// The language goes out with a hyphen first. If that gets a 404, the language is asked for once
// more as it was given: zh_hans is sent as zh-hans, then as zh_hans. For fr both spellings are the
// same, and a single request is expected before the error.
TEST_F(WebContentsTest, FetchSendsTheLanguageWithAHyphenAndRetriesA404Once) {
    useTestService();
    auto& table = service_.webContents();
    struct Case {
        const char* language;
        // The requests the service should see, in order, as content name and language.
        std::vector<std::pair<QString, QString>> asked;
        bool ok;
        std::size_t items;
    };
    const Case cases[] = {
        {"en", {{"ads", "en"}}, true, 2},
        {"zh_hans", {{"ads", "zh-hans"}, {"ads", "zh_hans"}}, true, 1},
        {"fr", {{"ads", "fr"}}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // The service keeps its record across rows, so it is emptied before each fetch to count
        // that fetch alone.
        table.asked.clear();
        const auto outcome = runTask(fetchWebContents(
            client(), {QString::fromLatin1(c.language), QStringLiteral("ads"), true, {}}));
        // There are two layers to check: the optional from runTask, and then the outcome's own
        // ok(). A refused fetch still has a value here.
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->ok(), c.ok)
            << (outcome->ok()
                    ? ""
                    : outcome->error().textForm().toStdString() + " " +
                          (outcome->error().errorMap() ? outcome->error().errorMap()->dump() : ""));
        if (outcome->ok()) EXPECT_EQ(outcome->data().items.size(), c.items);
        // Fatal, so that the loop below cannot index past the recorded requests. The cast is there
        // because Qt sizes are signed.
        ASSERT_EQ(std::size_t(table.asked.size()), c.asked.size());
        for (std::size_t i = 0; i < c.asked.size(); ++i) {
            EXPECT_EQ(table.asked[qsizetype(i)],
                      (QPair<QString, QString>(c.asked[i].first, c.asked[i].second)));
        }
    }
    // A refusal other than 404 is not tried again.
    table.set(QStringLiteral("ads"), QStringLiteral("zh-hans"),
              {"[]", testservice::WebContentShape::Content, 500});
    table.asked.clear();
    const auto refused = runTask(
        fetchWebContents(client(), {QStringLiteral("zh_hans"), QStringLiteral("ads"), true, {}}));
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->ok());
    // The language is again zh_hans, which would give two requests after a 404; the 500 leaves it
    // at one.
    EXPECT_EQ(table.asked.size(), 1);
}

// Covers content of the wrong type, a body that is not JSON and a text list that is cut off. All
// three succeed with no items, so a caller sees the same result as for a list that is really
// empty.
TEST_F(WebContentsTest, MalformedSuccessfulAnswersGiveEmptyLists) {
    useTestService();
    auto& table = service_.webContents();
    for (const QByteArray raw : {QByteArray(R"({"data":{"content":"nope"}})"),
                                 QByteArray("not json at all"), QByteArray(R"({"data":"[1,")")}) {
        SCOPED_TRACE(raw.toStdString());
        testservice::WebContentAnswer answer;
        answer.raw = raw;
        table.set(QStringLiteral("tour"), QStringLiteral("en"), answer);
        const auto outcome = runTask(
            fetchWebContents(client(), {QStringLiteral("en"), QStringLiteral("tour"), true, {}}));
        ASSERT_TRUE(outcome.has_value());
        // Checked before data() is read, as the items are looked at only in a successful outcome.
        ASSERT_TRUE(outcome->ok());
        EXPECT_TRUE(outcome->data().items.empty());
    }
}

// Both version bounds are inclusive: 2.0.0 passes a range from 2.0.0 to 2.0.0, while a maximum of
// 1.9 drops the item. A null or empty bound sets no limit. App and channel lists are split at "|"
// and empty pieces are ignored, so "|" alone restricts nothing. In channel patterns * stands for
// any run of characters and ? for exactly one, which is why "seo?" does not exclude seo.
TEST(WebContentFilters, VersionAppsAndChannels) {
    struct Case {
        Json item;
        bool keep;
    };
    // The rows are judged for the app brix on the channel seo at version 2.0.0.
    const WebContentAudience audience{QStringLiteral("brix"), QStringLiteral("seo"),
                                      QStringLiteral("2.0.0")};
    const Case cases[] = {
        {Json::object(), true},
        {{{"field_min_version", "3.0.0"}}, false},
        {{{"field_max_version", "1.9"}}, false},
        {{{"field_min_version", "2.0.0"}, {"field_max_version", "2.0.0"}}, true},
        {{{"field_max_version", 3}}, true},
        {{{"field_min_version", nullptr}, {"field_max_version", ""}}, true},
        {{{"field_apps", "BRIX|"}}, true},
        {{{"field_apps", "|"}}, true},
        {{{"field_apps", ""}}, true},
        {{{"field_apps", "other"}}, false},
        {{{"field_apps", "other|brix"}}, true},
        {{{"field_exclude_channels", "se*"}}, false},
        {{{"field_exclude_channels", "s?o"}}, false},
        {{{"field_exclude_channels", "seo?"}}, true},
        {{{"field_exclude_channels", "store|SEO"}}, false},
        {{{"field_exclude_channels", "store|"}}, true},
        {{{"field_exclude_channels", ""}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.dump());
        EXPECT_EQ(passesSharedFilters(c.item, audience, true), c.keep);
    }
    // The version range is skipped where a loader does not apply it.
    EXPECT_TRUE(passesSharedFilters({{"field_min_version", "3.0.0"}}, audience, false));
    // Pieces are lower-cased, the channel is compared as it is.
    const WebContentAudience capitalChannel{QStringLiteral("brix"), QStringLiteral("Store"),
                                            QStringLiteral("2.0.0")};
    // The piece "Store" becomes "store" and no longer equals the channel "Store", so the item is
    // kept. An audience therefore needs a lower-case channel for exclusions to reach it.
    EXPECT_TRUE(passesSharedFilters({{"field_exclude_channels", "Store"}}, capitalChannel, true));
}

// The space between two elements survives when their tags go, so "Big" and "sale" do not run
// together.
TEST(HtmlToText, DecodesReferencesAndDropsMarkup) {
    EXPECT_EQ(htmlToText(QStringLiteral("Tom &amp; Jerry")), QStringLiteral("Tom & Jerry"));
    EXPECT_EQ(htmlToText(QStringLiteral("<b>Big</b> <i>sale</i>")), QStringLiteral("Big sale"));
}

}  // namespace
}  // namespace kestro::engagement
