/*
 * Starts a local test service with its world data, asks it over verified HTTPS for what the app
 * would ask for, and passes the answers to the app's own decoders. The fixture starts the service
 * first and loads the world second; its client then builds each request from the address the
 * running service reports. The tests go through configuration, web contents, messages, logos and
 * the update check in both languages, and check that the addresses they find in the answers point
 * to this machine. The last test works without fixture or network: it hands broken data straight
 * to the functions that apply a world and checks that the service keeps what it had.
 */
#include "app/connection/menu_list_decoding.h"
#include "app/core/base/version_numbers.h"
#include "app/core/startup/update_check.h"
#include "app/engagement/ad_catalog.h"
#include "app/engagement/bookmark_records.h"
#include "app/engagement/faq_content.h"
#include "app/engagement/in_app_message.h"
#include "app/engagement/notification_list.h"
#include "app/engagement/site_icon.h"
#include "app/engagement/top_site_catalog.h"
#include "app/engagement/top_sites.h"
#include "app/engagement/tour_catalog.h"
#include "app/engagement/web_contents.h"
#include "app/platform/package_info.h"
#include "tests/support/run_task.h"
#include "testservice/test_service.h"
#include "testservice/test_world.h"
#include "testservice/world_areas.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <set>

namespace kestro::testservice {
namespace {

using core::Json;

// Status 0 means that no HTTP answer came: the wait ran out, or the connection or its TLS
// handshake failed. A check for 200 therefore fails on these cases too, without a separate error
// field.
struct Reply {
    int status = 0;
    QByteArray body;
};

// A client that trusts the test CA and nothing else, with verification on.
class WorldClient {
public:
    // The service's address is read at each request: it is known once the service listens.
    explicit WorldClient(const TestService& service) : service_(service) {
        tls_ = QSslConfiguration::defaultConfiguration();
        // Replaces the list of accepted authorities instead of adding to it, so a certificate
        // signed by a public authority would be refused here as well. The setting belongs to this
        // configuration object, which is why send() has to put it on each request.
        tls_.setCaCertificates(QSslCertificate::fromPath(TestService::caCertificatePath()));
        tls_.setPeerVerifyMode(QSslSocket::VerifyPeer);
    }

    // Sends one request and spins until it has finished, so tests read as straight-line code. A
    // null `body` sends no bytes at all, which is what the GET requests rely on. Refusals are
    // returned with their status and text; it is json() that turns them into test failures.
    Reply send(const QByteArray& method, const QString& pathAndQuery, const Json& body = nullptr) {
        QNetworkRequest request(service_.baseUrl().resolved(QUrl(pathAndQuery)));
        request.setSslConfiguration(tls_);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QByteArray bytes = body.is_null() ? QByteArray() : core::dumpJson(body).toUtf8();
        QNetworkReply* reply = manager_.sendCustomRequest(request, method, bytes);
        Reply answer;
        // The early return leaves the default answer, status 0 and an empty body. The reply is
        // still running then, so nothing may be read from it.
        if (!testing::spinUntil([reply] { return reply->isFinished(); })) return answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = reply->readAll();
        reply->deleteLater();
        return answer;
    }

    // The answer's JSON; null (with a failure) unless it came with status 200.
    Json json(const QByteArray& method, const QString& pathAndQuery, const Json& body = nullptr) {
        const Reply reply = send(method, pathAndQuery, body);
        EXPECT_EQ(reply.status, 200)
            << pathAndQuery.toStdString() << " " << reply.body.toStdString();
        auto parsed = core::parseJson(reply.body);
        return parsed ? std::move(*parsed) : Json();
    }

private:
    // A reference, so the service must outlive the client. Holding the service instead of a copy
    // of its address matters, because the client is constructed before the service has started.
    const TestService& service_;
    QSslConfiguration tls_;
    QNetworkAccessManager manager_;
};

// Spelled with an underscore, as the configuration, translation and message requests send it. Web
// contents use the other spelling, made by sentLanguage().
const char* const kLanguages[] = {"en", "zh_hans"};

// The language as the client sends it first for web contents.
QString sentLanguage(const char* language) {
    // "zh_hans" becomes "zh-hans", while "en" has no underscore and stays as it is.
    return QString::fromLatin1(language).replace('_', '-');
}

// Flattens the groups into one list in menu order. The tests look up single routes in it, so
// moving an entry from one group to another does not break them.
QStringList routesOf(const std::vector<Json>& groups) {
    QStringList routes;
    for (const Json& group : groups) {
        for (const Json& entry : group) routes << core::jsonString(entry, "route");
    }
    return routes;
}

QStringList titlesOf(const std::vector<Json>& groups) {
    QStringList titles;
    for (const Json& group : groups) {
        for (const Json& entry : group) titles << core::jsonString(entry, "title");
    }
    return titles;
}

// Every address written into a text: "scheme://host...".
QStringList addressesIn(const QString& text) {
    static const QRegularExpression address(QStringLiteral(R"([a-z][a-z0-9+.-]*://[^\s"'<>\\]+)"));
    QStringList found;
    for (auto match = address.globalMatch(text); match.hasNext();) found << match.next().captured();
    return found;
}

class WorldEngagement : public ::testing::Test {
protected:
    // The order counts: a world applied to a service that does not listen yet writes its links
    // without a port. A failed ASSERT here is fatal, so googletest skips the test body instead of
    // running it against a service that is not there.
    void SetUp() override {
        ASSERT_TRUE(service.start()) << service.error().toStdString();
        QString error;
        ASSERT_TRUE(service.useWorld(&error)) << error.toStdString();
    }

    // The configuration values of `language` on the REST path and on the legacy one.
    std::pair<Json, Json> configurations(const char* language) {
        // The two paths wrap the same content differently. The REST answer has the values under
        // "config" and the update under "app_update"; the legacy one has them under "const", as
        // "kv" and "update". Callers compare the two, so a change to one path alone shows up.
        const Json rest =
            client.json("POST", QStringLiteral("/api/v3/configurations"), Json{{"lang", language}});
        const Json legacy = client.json(
            "GET", LegacyDispatch::kPath + QStringLiteral("?cmd=const&lang=") + language);
        return {rest["data"], legacy["data"]};
    }

    // Fetches one content type in one language and reads it with the app's own reader. The checks
    // in here are not fatal: a bad answer is reported, yet the caller still receives the list and
    // must not take its length for granted.
    std::vector<engagement::WebContentItem> webContents(const QString& type, const char* language) {
        const Json answer =
            client.json("POST", QStringLiteral("/api/v3/web-contents"),
                        Json{{"content_type", core::toStd(type)},
                             {"content_language", core::toStd(sentLanguage(language))}});
        const auto list = engagement::webContentsFromAnswer(answer, false);
        EXPECT_TRUE(list.complete);
        // Searching the dumped answer covers nested fields and texts without knowing their names.
        // An address on another host would make the app under test reach out to the network.
        for (const QString& address : addressesIn(core::dumpJson(answer))) {
            EXPECT_EQ(QUrl(address).host(), QStringLiteral("127.0.0.1")) << address.toStdString();
        }
        EXPECT_FALSE(list.items.empty()) << type.toStdString() << " " << language;
        return list.items;
    }

    // The picture a content item names by a path below the web-content proxy, as served.
    QImage picture(const QString& relative) {
        // The two parts are simply joined, so `relative` has to begin with a slash. Bytes that are
        // no readable image give a null QImage, which is what callers test for; a status of 200
        // alone would not show that the picture is usable.
        const Reply reply = client.send("GET", QStringLiteral("/proxy/web-content") + relative);
        EXPECT_EQ(reply.status, 200) << relative.toStdString();
        return QImage::fromData(reply.body);
    }

    // Declared before `client`, which keeps a reference to it: members are built in this order and
    // destroyed in reverse, so the client goes first.
    TestService service;
    WorldClient client{service};
};

// Treats the configuration as the app does: most values are texts that hold encoded structures, so
// a test of the raw strings would miss a menu or a list that cannot be decoded. The expected texts
// differ by language, which also catches one language being served for the other.
TEST_F(WorldEngagement, ConfigurationOfEachLanguageHoldsTheNoticeMenusBookmarksAndNotifications) {
    struct Case {
        const char* language;
        const char* notice;  // a piece of the home notice
        const char* bookmark;
        const char* newsTab;
    };
    const Case cases[] = {{"en", "3 May at 02:00 UTC", "Docs", "News"},
                          {"zh_hans", "5 月 3 日 02:00 UTC", "文档", "新闻"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const auto [rest, legacy] = configurations(c.language);
        ASSERT_EQ(core::jsonString(rest, "status"), QStringLiteral("ok"));
        const Json& values = rest["config"];
        // Compares the whole maps, so the checks below need to look at the REST values only.
        EXPECT_EQ(values, legacy["const"]["kv"]);
        const auto text = [&](const char* key) { return core::jsonString(values, key); };

        // Every value is the text the server keeps; every address in it is this machine's.
        for (const auto& [key, value] : values.items()) {
            SCOPED_TRACE(key);
            EXPECT_TRUE(value.is_string());
            for (const QString& address : addressesIn(core::jsonText(value))) {
                EXPECT_EQ(QUrl(address).host(), QStringLiteral("127.0.0.1"))
                    << address.toStdString();
            }
        }

        EXPECT_TRUE(text("home_popup").contains(QString::fromUtf8(c.notice)));
        EXPECT_FALSE(text("home_popup_link").isEmpty());

        auto side = connection::decodeMenuGroups(text("menu_regions"));
        auto account = connection::decodeMenuGroups(text("account_menus"));
        auto help = connection::decodeMenuGroups(text("help_menus"));
        auto contact = connection::decodeMenuList(text("contact_menus"));
        auto homeBar = connection::decodeMenuList(text("home_appbar_action_menus"));
        // Fatal on purpose: the lines below dereference these results, which hold nothing if
        // decoding failed.
        ASSERT_TRUE(side && account && help && contact && homeBar);
        EXPECT_TRUE(titlesOf(*side).contains(QStringLiteral("world_menu_status")));
        EXPECT_TRUE(routesOf(*side).contains(QStringLiteral("inAppMessage")));
        EXPECT_TRUE(titlesOf(*account).contains(QStringLiteral("world_menu_guide")));
        EXPECT_TRUE(routesOf(*account).contains(QStringLiteral("logout")));
        const QStringList helpRoutes = routesOf(*help);
        for (const char* route : {"notice", "faq", "liveChatInApp", "website", "toursReset"}) {
            EXPECT_TRUE(helpRoutes.contains(QLatin1String(route))) << route;
        }
        EXPECT_EQ(contact->size(), 6u);
        EXPECT_EQ(core::jsonString(homeBar->front(), "route"), QStringLiteral("inAppMessage"));
        // The help menu's website row opens the configured contact link.
        EXPECT_EQ(QUrl(text("contact_website")).host(), QStringLiteral("127.0.0.1"));

        const auto bookmarks = engagement::parseDefaultBookmarks(text("bookmark_default"));
        ASSERT_EQ(bookmarks.size(), 2u);
        EXPECT_EQ(core::jsonString(bookmarks[0], "title"), QString::fromUtf8(c.bookmark));
        EXPECT_TRUE(core::jsonString(bookmarks[0], "logo").isEmpty());  // the logo route gives it

        // A signed-in user: the immediate welcome and the daily reminder; the offer for free
        // users and the disabled entry stay out.
        engagement::NotificationListContext context;
        context.now = QDateTime::currentDateTimeUtc();
        // Stands in for the app's audience check and accepts a single token, "logged-in". An entry
        // meant for another group is therefore filtered out by readNotificationList(), which is
        // how the expected ids come down to 1601 and 1602.
        context.matchesAudience = [](const Json& token) { return token == "logged-in"; };
        const auto notifications =
            engagement::readNotificationList(text("notification_list"), Json::object(), context);
        ASSERT_TRUE(notifications) << notifications.error().message.toStdString();
        std::set<qint64> ids;
        for (const auto& record : notifications->records) ids.insert(record.notificationId);
        EXPECT_EQ(ids, (std::set<qint64>{1601, 1602}));

        // The value is copied out of the temporary answer; binding a reference to it would leave
        // `texts` dangling after this statement.
        const Json texts = client.json("POST", QStringLiteral("/api/v3/translations"),
                                       Json{{"lang", c.language}})["data"];
        EXPECT_EQ(core::jsonString(texts, "category_news"), QString::fromUtf8(c.newsTab));
        // The side menu above names its entry by this key, not by a readable title. Without a text
        // for the key, the menu row would have nothing to show in this language.
        EXPECT_FALSE(core::jsonString(texts, "world_menu_status").isEmpty());
    }
}

TEST_F(WorldEngagement, WebContentsOfEachLanguageReadAsAdsToursFaqAndTopSitesWithTheirPictures) {
    // Declared outside the loop to compare the languages with each other: one launch title from
    // each gives two entries, but only one if both were served the same text.
    QSet<QString> adTitles;
    for (const char* language : kLanguages) {
        SCOPED_TRACE(language);
        // The builder sorts the items by region, and the joined names below also fix the order of
        // the regions. Keep `ads` alive while `launch` is in use, as that is a reference to a
        // record reached through it.
        const auto ads =
            engagement::buildLanguageAds(webContents(engagement::kAdsContentKey, language));
        EXPECT_EQ(ads.regions.join(','), QStringLiteral("launch,home_footer,top_sites_header"));
        ASSERT_EQ(ads.byRegion.value("launch").size(), 1);
        const engagement::AdRecord& launch = *ads.byRegion.value("launch").front();
        adTitles.insert(launch.title);
        // Shown to a person at the first start; its close shows after a few seconds and it
        // closes by itself a little later.
        EXPECT_TRUE(engagement::isAdEligible(launch, false, QStringLiteral("anonymous")));
        EXPECT_TRUE(launch.isImage());
        EXPECT_LE(launch.displayTime, 5);
        EXPECT_GT(launch.autoDismissTime, launch.displayTime);
        EXPECT_EQ(ads.byRegion.value("home_footer").size(), 2);
        for (const auto& ad : ads.byRegion.value("home_footer")) {
            EXPECT_TRUE(ad->behaviors.contains(engagement::kAdBehaviorAnchor));
        }
        // Goes back to the raw items, because the media path is read from the field itself. An ad
        // may have no media; the empty check keeps such an ad from asking for the bare proxy path.
        for (const auto& item : webContents(engagement::kAdsContentKey, language)) {
            const QString media = engagement::contentFieldText(item, "field_remote_media");
            if (!media.isEmpty()) EXPECT_FALSE(picture(media).isNull()) << media.toStdString();
        }

        const auto tours =
            engagement::buildLanguageTours(webContents(engagement::kToursContentKey, language));
        ASSERT_EQ(tours.byPage.value("home").size(), 1);
        const auto& tour = *tours.byPage.value("home").front();
        // The same tour must suit both a visitor without an account and a paying user, so the tour
        // tests do not depend on which of them is signed in.
        EXPECT_TRUE(engagement::isTourTargeted(tour, QStringLiteral("anonymous"), false));
        EXPECT_TRUE(engagement::isTourTargeted(tour, QStringLiteral("vip"), false));
        for (const auto& item : webContents(engagement::kToursContentKey, language)) {
            // One field holds several paths. The count is checked before the pictures, since an
            // empty list would let the loop below pass without testing anything.
            const QStringList medias = engagement::splitContentField(item, "field_medias", false);
            EXPECT_EQ(medias.size(), 2);
            for (const QString& media : medias) EXPECT_FALSE(picture(media).isNull());
        }

        const auto audience = engagement::WebContentAudience::current();
        const Json faq = engagement::buildFaqContent(
            webContents(engagement::kFaqContentKey, language), audience.brandKey);
        ASSERT_EQ(faq.size(), 3u);
        int entries = 0;
        int links = 0;
        // The content is a map from category to a list of entries: three categories with six
        // entries between them. Adding the result of is_array() counts one for each entry that has
        // a list of links, here two.
        for (const auto& [category, list] : faq.items()) {
            entries += int(list.size());
            for (const Json& entry : list) links += entry["field_links"].is_array();
        }
        EXPECT_EQ(entries, 6);  // the other brand's entry is not for this app
        EXPECT_EQ(links, 2);

        const auto sites = engagement::buildTopSites(
            webContents(engagement::kTopSitesContentType, language), audience);
        EXPECT_EQ(sites->names().join(','), QStringLiteral("featured,news,video,tools,mature"));
        EXPECT_EQ(sites->find("featured")->size(), 3);
        for (const auto& item : webContents(engagement::kTopSitesContentType, language)) {
            const QString logo = engagement::contentFieldText(item, "field_logo");
            EXPECT_FALSE(picture(logo).isNull()) << logo.toStdString();
        }
    }
    EXPECT_EQ(adTitles.size(), 2) << "each language has its own texts";
}

TEST_F(WorldEngagement, MessagesAndLogosReadAsTheClientShowsThem) {
    // Sixteen titles are inserted: four messages, two requests per language, two languages. The
    // request with a token must repeat the titles of the one without, so eight remain. Shared
    // texts between languages would give fewer, and different messages for a signed-in user would
    // give more.
    QSet<QString> titles;
    for (const char* language : kLanguages) {
        SCOPED_TRACE(language);
        for (const Json& body :
             {Json{{"lang", language}}, Json{{"lang", language}, {"token", "t"}}}) {
            const Json data =
                client.json("POST", QStringLiteral("/api/v3/in-app-message/get"), body)["data"];
            auto items = engagement::inAppMessageItems(data);
            ASSERT_TRUE(items);
            for (const QString& address : addressesIn(core::dumpJson(data))) {
                EXPECT_EQ(QUrl(address).host(), QStringLiteral("127.0.0.1"));
            }
            const Json messages = engagement::inAppMessagesFromItems(*items);
            ASSERT_EQ(messages.size(), 4u);
            int dated = 0;
            int withRoute = 0;
            for (const Json& message : messages) {
                titles.insert(core::jsonString(message, "title"));
                dated += message.contains("date");
                withRoute += message.contains("route");
            }
            EXPECT_EQ(dated, 3);
            EXPECT_EQ(withRoute, 2);
        }
    }
    EXPECT_EQ(titles.size(), 8) << "each language has its own texts";

    // The default bookmarks get their logos from the logo route, each its own picture.
    const auto bookmarks = engagement::parseDefaultBookmarks(
        core::jsonString(configurations("en").first["config"], "bookmark_default"));
    // Holds the encoded logos of the two bookmarks and then the common one, encoded the same way
    // so that equal pictures compare equal. If a bookmark were answered with the common logo, two
    // entries would remain instead of three.
    QSet<QByteArray> logos;
    for (const Json& bookmark : bookmarks) {
        const Json data = client.json("POST", QStringLiteral("/api/v3/web-logo"),
                                      Json{{"url", bookmark["link"]}})["data"];
        const auto logo = engagement::decodeBase64Logo(core::jsonString(data, "base64_logo"));
        ASSERT_TRUE(logo);
        logos.insert(core::jsonString(data, "base64_logo").toLatin1());
    }
    logos.insert(siteLogoPng().toBase64());
    EXPECT_EQ(logos.size(), 3) << "a logo of its own per bookmark, not the common one";
}

TEST_F(WorldEngagement, TheUpdateCheckFindsNoUpdateUntilATestAnnouncesOne) {
    const auto package = testing::runTask(platform::readPackageInfo());
    ASSERT_TRUE(package);
    // Asks the service again on each call, so it sees a change made between two calls. The
    // `manual` flag goes on to the app's reader, which is why both values are tried below.
    const auto announced = [&](bool manual) {
        const auto [rest, legacy] = configurations("en");
        EXPECT_EQ(rest["app_update"], legacy["const"]["update"]);
        return core::announcedVersion(rest["app_update"], manual);
    };
    for (const bool manual : {false, true}) {
        SCOPED_TRACE(manual);
        EXPECT_FALSE(core::isNewerVersion(announced(manual), package->version))
            << announced(manual).toStdString();
    }
    // Changes the content of the running service directly; the next request picks it up, with
    // neither a restart nor a world applied again. The high version number keeps the test valid as
    // the app's own version grows.
    service.configContent().update = R"({"version":"99.0.0","url":"https://127.0.0.1/x.pkg"})";
    EXPECT_TRUE(core::isNewerVersion(announced(false), package->version));
}

TEST(World, UnusableEngagementOrConfigurationDataIsRefusedClearlyAndChangesNothing) {
    struct Case {
        const char* area;
        const char* data;
        const char* named;  // what the error points at
    };
    // Each entry breaks one rule and names the place the error has to mention. Among them are a
    // picture of zero width, a path without its leading slash, a logo pointing to a picture that
    // the data does not define, and a language listed twice.
    const Case cases[] = {
        {"engagement", R"({"pictures": [{"path": "/p.png", "size": [0, 10]}]})", "pictures[0]"},
        {"engagement", R"({"pictures": [{"path": "p.png", "size": [1, 1]}]})", "pictures[0]"},
        {"engagement",
         R"({"pictures": [{"path": "/p.png", "size": [4, 4], "shapes": [{"rect": [0, 0, 1, 1]}]}]})",
         "pictures[0].shapes[0]"},
        {"engagement", R"({"web_contents": {"ads": {"en": [1]}}})", "web_contents.ads.en[0]"},
        {"engagement", R"({"web_contents": {"ads": {"en": [{"field_region": ["a", 1]}]}}})",
         "web_contents.ads.en[0].field_region"},
        {"engagement", R"({"in_app_messages": {"en": {}}})", "in_app_messages.en"},
        {"engagement", R"({"web_logos": {"https://127.0.0.1/a": "/none.png"}})", "web_logos"},
        {"engagement", R"({"config": {"fr": {}}})", "fr"},
        {"engagement", R"({"translations": {"en": "x"}})", "translations.en"},
        {"config", R"({"config": {"all": {}}})", "languages"},
        {"config", R"({"languages": ["en", "en"]})", "languages"},
        {"config", R"({"languages": ["en"], "config": {"all": []}})", "all"},
        {"config", R"({"languages": ["en"], "update": "none"})", "update"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        TestService service;
        // Gives the service a value that can be lost. On an empty service, "nothing changed" would
        // also hold for code that clears the configuration before it checks the data.
        service.configContent().config.insert(QStringLiteral("en"), R"({"kept":"1"})");
        const QByteArray adsBefore = service.webContents().answers["ads"]["en"].items;
        const auto data = core::parseJson(QByteArray(c.data));
        ASSERT_TRUE(data);
        QString error;
        // Both functions take the same arguments and report failure by returning false and filling
        // `error`. The area in the table decides which one is called, so a new case needs no code
        // of its own.
        const bool applied = QLatin1String(c.area) == QLatin1String("config")
                                 ? applyConfigWorld(service, *data, &error)
                                 : applyEngagementWorld(service, *data, &error);
        EXPECT_FALSE(applied);
        EXPECT_TRUE(error.contains(QLatin1String(c.named))) << error.toStdString();
        EXPECT_EQ(service.configContent().config.value(QStringLiteral("en")),
                  QByteArray(R"({"kept":"1"})"));
        EXPECT_EQ(service.webContents().answers["ads"]["en"].items, adsBefore);
    }
}

}  // namespace
}  // namespace kestro::testservice
