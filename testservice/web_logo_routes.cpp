/*
 * Answers logo requests of the test HTTP server, as Base64 inside JSON for a posted site address
 * and as a plain PNG at kSiteLogoPath. The handler for posted addresses shares a WebLogoTable with
 * the test, so replies, pictures and the delay can be changed between requests and the addresses
 * asked for can be read back.
 */
#include "testservice/web_logo_routes.h"

#include "app/core/base/json.h"
#include "testservice/api_signature.h"

#include <QBuffer>
#include <QImage>

namespace kestro::testservice {

namespace {

constexpr int kSiteLogoSide = 32;

HttpAnswer webLogoJson(int status, const core::Json& value,
                       std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    return HttpAnswer{status, core::dumpJson(value).toUtf8(), {}, delay};
}

}  // namespace

QByteArray siteLogoPng() {
    QImage image(kSiteLogoSide, kSiteLogoSide, QImage::Format_RGB32);
    image.fill(QColor(0x1E, 0x88, 0xE5));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void addWebLogoRoutes(HttpServer& api, service::SigningValues signing,
                      std::shared_ptr<WebLogoTable> table) {
    const QByteArray logo = siteLogoPng();
    api.route(
        "POST", QStringLiteral("/api/v3/web-logo"),
        [signing, table, logo](const HttpRequest& request) {
            const auto body = core::parseJson(request.body);
            if (!body || !body->is_object()) return webLogoJson(400, {{"code", 400}});
            if (body->contains("sign") && !isSignedMapValid(*body, signing)) {
                return webLogoJson(403, {{"code", 403}, {"reason", "bad sign"}});
            }
            const QString url = core::jsonString(*body, "url");
            // Only requests that passed the body and signature checks are recorded. A body without
            // "sign" skips the signature check.
            table->asked.append(url);
            // Picture and reply kind are looked up separately: an address listed in logos but not
            // in replies gets its own picture with the fallback reply.
            const std::string base64 = table->logos.value(url, logo).toBase64().toStdString();
            switch (table->replies.value(url, table->fallback)) {
                case WebLogoReply::Logo:
                    return webLogoJson(200,
                                       {{"data", {{"status", "ok"}, {"base64_logo", base64}}}});
                case WebLogoReply::OkWithoutLogo:
                    return webLogoJson(200, {{"data", {{"status", "ok"}}}});
                // A refusal still has HTTP status 200; the client learns of it from "status" in
                // the body.
                case WebLogoReply::Refused:
                    return webLogoJson(
                        200, {{"data", {{"status", "fail"}, {"reason", "no logo for this site"}}}});
                case WebLogoReply::Silent:
                    // Same body as the Logo case; only the delay differs, 30 seconds unless the
                    // table says otherwise.
                    return webLogoJson(200, {{"data", {{"status", "ok"}, {"base64_logo", base64}}}},
                                       table->silentDelay);
            }
            // Reached only by a value outside the four cases above.
            return webLogoJson(500, {{"code", 500}});
        });
    api.route("GET", QString::fromLatin1(kSiteLogoPath), [logo](const HttpRequest&) {
        return HttpAnswer{200, logo, {{"Content-Type", "image/png"}}};
    });
}

}  // namespace kestro::testservice
