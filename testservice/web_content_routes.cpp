/*
 * Answers the web-contents endpoint of the test HTTP server from a table keyed by content type and
 * language, and serves the pictures that go with the ads. The default item builders return JSON
 * array text, defaultWebContents files most of it in a table, and addWebContentRoutes registers
 * handlers that share this table through a shared pointer. A test that keeps the pointer can
 * therefore change answers, or read the recorded requests, after the routes are in place. A
 * request passes the body check, the signature check, the recording and the lookup, in that order,
 * before webContentAnswer turns the found entry into an HTTP answer.
 */
#include "testservice/web_content_routes.h"

#include "app/core/base/json.h"
#include "testservice/api_signature.h"
#include "testservice/config_routes.h"
#include "testservice/web_logo_routes.h"

#include <QBuffer>
#include <QImage>

namespace kestro::testservice {

namespace {

const HeaderList kPngHeaders = {{"Content-Type", "image/png"}};
const HeaderList kTextHeaders = {{"Content-Type", "text/plain"}};
constexpr int kAdPictureWidth = 320;
constexpr int kAdPictureHeight = 480;

HttpAnswer webJsonAnswer(int status, const core::Json& value) {
    return HttpAnswer{status, core::dumpJson(value).toUtf8()};
}

// Picks the body in a fixed order: raw bytes first, then the refusal for a status other than 200,
// then the items in their shape. The entry's delay goes with each of these answers.
HttpAnswer webContentAnswer(const WebContentAnswer& answer) {
    // Raw bytes win over items and shape but keep the status, so raw "{" with status 200 is sent
    // as a successful answer with a broken body. An empty raw counts as not set.
    if (!answer.raw.isEmpty()) return HttpAnswer{answer.status, answer.raw, {}, answer.delay};
    if (answer.status != 200) {
        return HttpAnswer{
            answer.status,
            core::dumpJson({{"code", answer.status}, {"message", "refused"}}).toUtf8(),
            {},
            answer.delay};
    }
    // Items that do not parse, or parse to something other than an array, are served as an empty
    // list. To send broken text on purpose, use raw instead.
    const auto items = core::parseJson(answer.items);
    const core::Json list = items && items->is_array() ? *items : core::Json::array();
    core::Json body;
    if (answer.shape == WebContentShape::OneLineText) {
        // The list is dumped to text here and escaped again when the body is dumped, so [1]
        // travels as {"data": "[1]"} and the client has to parse twice.
        body = {{"data", core::toStd(core::dumpJson(list))}};
    } else {
        body = {{"data", {{"status", "ok"}, {"content", list}}}};
    }
    return HttpAnswer{200, core::dumpJson(body).toUtf8(), {}, answer.delay};
}

}  // namespace

QByteArray defaultEnglishAds() {
    // The first ad carries its frequency and times as text ("1", "3") and the second as JSON
    // numbers (2, 1), so a client reading this answer meets both forms. The image address
    // "/ads/launch.png" is the picture route's path without its "/proxy/web-content" prefix.
    const core::Json items = core::Json::array({
        {{"nid", 101},
         {"title", "Launch offer"},
         {"body", "<p>Fast and private.</p>"},
         {"field_type", "image_media"},
         {"field_remote_media", "/ads/launch.png"},
         {"field_link", "https://127.0.0.1/offer"},
         {"field_region", "launch"},
         {"field_target", "anonymous|guest|new|free"},
         {"field_behavior", "dialog_float"},
         {"field_frequency", "1"},
         {"field_display_time", "3"},
         {"field_auto_dismiss_time", "0"},
         {"field_extra_config", "{}"}},
        {{"nid", 102},
         {"title", "Footer note"},
         {"body", "<p>Invite a friend.</p>"},
         {"field_type", "text"},
         {"field_region", "home_footer"},
         {"field_target", "anonymous|guest|new|free"},
         {"field_behavior", "anchor"},
         {"field_frequency", 2},
         {"field_display_time", 1}},
    });
    return core::dumpJson(items).toUtf8();
}

QByteArray defaultChineseAds() {
    const core::Json items = core::Json::array({
        {{"nid", 201},
         {"title", "启动优惠"},
         {"body", "<p>快速、私密。</p>"},
         {"field_type", "text"},
         {"field_region", "launch"},
         {"field_target", "anonymous|guest|new|free"},
         {"field_display_time", "3"}},
    });
    return core::dumpJson(items).toUtf8();
}

QByteArray defaultEnglishTopSites() {
    const std::string logo = kSiteLogoPath;
    // Holds the fields shared by all sites; the optional ones are added to the returned object
    // afterwards. The logo is captured by reference, so the lambda must not outlive this function.
    const auto site = [&logo](int nid, const char* title, const char* link, const char* category) {
        return core::Json{{"nid", nid},
                          {"title", title},
                          {"body", std::string("<p>") + title + " on the web.</p>"},
                          {"field_links", link},
                          {"field_logo", logo},
                          {"field_category", category}};
    };
    core::Json news = site(301, "Daily News", "https://news.example", "news");
    // The two promoted sites spell the flag differently, "1" here and "true" below, so a reader
    // has to accept both.
    news["promote"] = "1";
    core::Json video = site(302, "Clips", "https://clips.example", "video");
    video["promote"] = "true";
    core::Json adult = site(304, "Late Night", "https://late.example", "adult");
    adult["field_category_restricted"] = "1";
    adult["field_age_restricted"] = "1";
    // Site 303 is built in place to keep the list in nid order. It is the one with two categories,
    // joined by "|", and it has no "promote" field at all.
    const core::Json items = core::Json::array(
        {news, video, site(303, "World Report", "https://world.example", "news|video"), adult});
    return core::dumpJson(items).toUtf8();
}

core::Json sitesPortalConfigValues() {
    const core::Json bookmarks = core::Json::array(
        {{{"key", "docs"}, {"title", "Docs"}, {"link", "https://docs.example"}, {"logo", ""}}});
    // The bookmark list is stored as JSON text inside a string value, not as a nested array, so
    // its reader parses it separately.
    return core::Json{{"bookmark_default", core::toStd(core::dumpJson(bookmarks))},
                      {"top_sites", "https://sites.example/more"},
                      {"search_bar_status", "1"}};
}

QByteArray defaultEnglishTours() {
    // The two addresses in "field_medias", split at "|", make the two steps. The extra
    // configuration is one JSON object written as two adjacent raw literals, which the compiler
    // joins; the comma at the end of the first piece is needed.
    const core::Json items = core::Json::array({
        {{"nid", 301},
         {"title", "Contact tour"},
         {"field_app_page", "contact"},
         {"field_medias",
          "https://127.0.0.1/tours/contact-1.png|https://127.0.0.1/tours/contact-2.png"},
         {"field_target", "anonymous|guest|new|free|regular|vip"},
         {"field_next_step_label", "<b>Next page</b>"},
         {"field_extra_config",
          R"({"backgroundColor": "0xFF101820", "backgroundOpacity": 0.7, "fit": "contain",)"
          R"( "skipPosition": {"top": 40, "right": 16}, "controllerPosition": {"bottom": 30}})"}},
    });
    return core::dumpJson(items).toUtf8();
}

QByteArray defaultEnglishFaq() {
    // The two link objects of item 401 are joined by a comma without brackets, so the value is a
    // JSON array only once "[" and "]" are put around it. The second link has no title.
    const core::Json items = core::Json::array({
        {{"nid", 401},
         {"title", "How do I connect?"},
         {"field_category", "<b>Getting started</b>"},
         {"body", "<p>Press the big button on the home screen.</p>"},
         {"field_links", R"({"uri": "https://127.0.0.1/help/connect", "title": "Read more"},)"
                         R"({"uri": "https://127.0.0.1/help/untitled"})"}},
        {{"nid", 402},
         {"title", "Which node is fastest?"},
         {"field_category", "<b>Getting started</b>"},
         {"body", "<p>Let the client choose.</p>"},
         {"field_app_content", "<p>Pick the automatic choice at the top of the node list.</p>"}},
        {{"nid", 403},
         {"title", "Where is my invoice?"},
         {"field_category", "Plans"},
         {"body", "<p>On the plans page.</p>"}},
        {{"nid", 404},
         {"title", "Another brand only"},
         {"field_category", "Plans"},
         {"field_apps", "otherbrand"},
         {"body", "<p>Not for this app.</p>"}},
    });
    return core::dumpJson(items).toUtf8();
}

core::Json supportPageConfigValues() {
    // "help_menus" is a list of groups, each a list of entries, while "contact_menus" is one flat
    // list. Both are JSON text held in strings.
    return {{"help_menus", R"([[{"route":"faq"},{"route":"liveChatInApp","title":"live_chat"}],)"
                           R"([{"route":"contact"},{"route":"toursReset"}]])"},
            {"contact_menus", R"([{"route":"faq","color":"0xFF0EBA6C"},{"route":"liveChatInApp"},)"
                              R"({"route":"checkIp"}])"},
            {"faq_link", "https://127.0.0.1/faq"}};
}

std::shared_ptr<WebContentTable> defaultWebContents() {
    auto table = std::make_shared<WebContentTable>();
    // The braces fill only the items; shape, status, raw and delay keep the defaults of
    // WebContentAnswer, which means the content shape with status 200 and no delay.
    table->set(QStringLiteral("ads"), QStringLiteral("en"), {defaultEnglishAds()});
    // Languages are compared as exact text, so the underscore matters: a request for "zh-hans"
    // does not find this entry.
    table->set(QStringLiteral("ads"), QStringLiteral("zh_hans"),
               {defaultChineseAds(), WebContentShape::OneLineText});
    table->set(QStringLiteral("top-sites"), QStringLiteral("en"), {defaultEnglishTopSites()});
    table->set(QStringLiteral("tour"), QStringLiteral("en"), {defaultEnglishTours()});
    table->set(QStringLiteral("faq"), QStringLiteral("en"), {defaultEnglishFaq()});
    return table;
}

QByteArray adPicturePng() {
    QImage image(kAdPictureWidth, kAdPictureHeight, QImage::Format_RGB32);
    image.fill(QColor(0x0E, 0xBA, 0x6C));
    QByteArray bytes;
    // The buffer writes straight into the byte array, so the picture is encoded in memory and
    // needs no file.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void addWebContentRoutes(HttpServer& api, service::SigningValues signing,
                         std::shared_ptr<WebContentTable> table) {
    api.route("POST", QStringLiteral("/api/v3/web-contents"),
              [signing, table](const HttpRequest& request) {
                  const auto body = core::parseJson(request.body);
                  if (!body || !body->is_object()) return webJsonAnswer(400, {{"code", 400}});
                  // The signature is checked only when the body has a "sign" member; a body
                  // without one goes on to the lookup.
                  if (body->contains("sign") && !isSignedMapValid(*body, signing)) {
                      return webJsonAnswer(403, {{"code", 403}, {"reason", "bad sign"}});
                  }
                  const QString type = core::jsonString(*body, "content_type");
                  const QString language = core::jsonString(*body, "content_language");
                  // Recorded before the lookup, so pairs that end in 404 are listed too, while
                  // requests refused with 400 or 403 are not.
                  table->asked.append({type, language});
                  const auto perType = table->answers.constFind(type);
                  // Both levels need a check: WebContentTable::remove takes out the language but
                  // leaves the type's entry behind, possibly empty.
                  if (perType == table->answers.constEnd() || !perType->contains(language)) {
                      return webJsonAnswer(404, {{"code", 404}, {"message", "no content"}});
                  }
                  return webContentAnswer(perType->value(language));
              });
    // Drawn once at registration; the handlers below keep their own handle on the same bytes.
    const QByteArray png = adPicturePng();
    api.route("GET", QString::fromLatin1(kAdPicturePath), [png](const HttpRequest&) {
        return HttpAnswer{200, png, kPngHeaders};
    });
    api.route("GET", QString::fromLatin1(kSlowAdPicturePath), [png](const HttpRequest&) {
        return HttpAnswer{200, png, kPngHeaders, kSlowPictureDelay};
    });
    api.route("GET", QString::fromLatin1(kMissingAdPicturePath), [](const HttpRequest&) {
        return HttpAnswer{404, "not here", kTextHeaders};
    });
    // Status and content type both promise a PNG, so a client notices the problem only when it
    // decodes the body.
    api.route("GET", QString::fromLatin1(kNotAPicturePath), [](const HttpRequest&) {
        return HttpAnswer{200, "no picture here", kPngHeaders};
    });
}

// Rewrites one mark inside the JSON text and keeps the others. Text that is not a JSON object is
// dropped and replaced by an object holding just this mark.
void setLastModifiedMark(ConfigContent& config, const QString& key, const QDateTime& when) {
    auto marks = core::parseJson(config.lastModified);
    core::Json held = marks && marks->is_object() ? *marks : core::Json::object();
    // Converting to UTC first makes the text end in "Z": 10:00:00 at an offset of +02:00 is stored
    // as 08:00:00Z. Fractions of a second are lost in this format.
    held[core::toStd(key)] = core::toStd(when.toUTC().toString(Qt::ISODate));
    config.lastModified = core::dumpJson(held).toUtf8();
}

}  // namespace kestro::testservice
