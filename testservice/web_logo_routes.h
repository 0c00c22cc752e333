#pragma once

#include "app/service/request_signature.h"
#include "testservice/http_server.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace kestro::testservice {

// How POST "/api/v3/web-logo" answers for one site address.
enum class WebLogoReply {
    Logo,           // {"status": "ok", "base64_logo": <the logo PNG as Base64>}
    OkWithoutLogo,  // {"status": "ok"}
    Refused,        // {"status": "fail", "reason": "no logo for this site"}
    Silent,         // a logo, held back far beyond any client's limit
};

struct WebLogoTable {
    WebLogoReply fallback = WebLogoReply::Logo;  // for addresses not named below
    QHash<QString, WebLogoReply> replies;
    QHash<QString, QByteArray> logos;  // a picture of its own for these addresses, else the PNG
    std::chrono::milliseconds silentDelay = std::chrono::seconds(30);
    QStringList asked;  // every request's "url", in order
};

// The PNG picture the logo route hands out (and serves at kSiteLogoPath).
[[nodiscard]] QByteArray siteLogoPng();
inline constexpr const char* kSiteLogoPath = "/images/site-logo.png";

void addWebLogoRoutes(HttpServer& api, service::SigningValues signing,
                      std::shared_ptr<WebLogoTable> table);

}  // namespace kestro::testservice
