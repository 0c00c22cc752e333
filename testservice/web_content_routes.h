#pragma once

#include "app/core/base/json.h"
#include "app/service/request_signature.h"
#include "testservice/http_server.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>

namespace kestro::testservice {

struct ConfigContent;

// How an answer of the web-contents endpoint carries its items.
enum class WebContentShape {
    Content,      // {"data": {"status": "ok", "content": [...]}}
    OneLineText,  // {"data": "[...]"}: the array as one line of text
};

struct WebContentAnswer {
    QByteArray items = "[]";  // a JSON array text
    WebContentShape shape = WebContentShape::Content;
    int status = 200;
    QByteArray raw;  // when set, sent as the body as it is (malformed answers)
    std::chrono::milliseconds delay{0};
};

// What POST "/api/v3/web-contents" serves, by content type and by the language as sent.
// A pair without an answer gets 404 {"code": 404}.
struct WebContentTable {
    QHash<QString, QHash<QString, WebContentAnswer>> answers;
    void set(const QString& type, const QString& language, WebContentAnswer answer) {
        answers[type][language] = std::move(answer);
    }
    void remove(const QString& type, const QString& language) { answers[type].remove(language); }
    // Every request's content type and language as sent, in order.
    QList<QPair<QString, QString>> asked;
};

// The picture routes of the ads, reached through the web-content proxy path:
inline constexpr const char* kAdPicturePath = "/proxy/web-content/ads/launch.png";       // a PNG
inline constexpr const char* kSlowAdPicturePath = "/proxy/web-content/ads/slow.png";     // late
inline constexpr const char* kMissingAdPicturePath = "/proxy/web-content/ads/gone.png";  // 404
inline constexpr const char* kNotAPicturePath = "/proxy/web-content/ads/text.png";       // text
inline constexpr std::chrono::milliseconds kSlowPictureDelay{1500};

// The default table: "ads" for "en" in the content shape (a "launch" image ad whose picture
// is served above, and an anchored "home_footer" text ad); 404 for "zh-hans" and the
// one-line text shape for "zh_hans" (a "launch" text ad). "top-sites" for "en": two promoted
// sites, a news and a video category and an adult site in a restricted category.
[[nodiscard]] std::shared_ptr<WebContentTable> defaultWebContents();
// The items of the default "ads" answers.
[[nodiscard]] QByteArray defaultEnglishAds();
[[nodiscard]] QByteArray defaultChineseAds();
// The items of the default "top-sites" answer; their logos are the site logo route's PNG.
[[nodiscard]] QByteArray defaultEnglishTopSites();
// Configuration values the sites portal reads: a default bookmark ("bookmark_default"), the
// more-sites page ("top_sites") and the search bar switch ("search_bar_status"). Not served
// unless a test puts them into the configuration.
[[nodiscard]] core::Json sitesPortalConfigValues();

// The default "tour" items: a two-step tour of the contact page for every kind of user.
[[nodiscard]] QByteArray defaultEnglishTours();
// The default "faq" items: two categories in answer order, one item of another brand.
[[nodiscard]] QByteArray defaultEnglishFaq();
// Configuration values of the help, contact and FAQ pages: a help menu with the FAQ and the
// in-app chat, a contact menu, and the FAQ's "more" link.
[[nodiscard]] core::Json supportPageConfigValues();

// The bytes of the PNG picture the picture route serves.
[[nodiscard]] QByteArray adPicturePng();

void addWebContentRoutes(HttpServer& api, service::SigningValues signing,
                         std::shared_ptr<WebContentTable> table);

// Sets the configuration's "last_modified" mark of `key` (such as "ads").
void setLastModifiedMark(ConfigContent& config, const QString& key, const QDateTime& when);

}  // namespace kestro::testservice
