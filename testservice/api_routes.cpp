/*
 * Registers the signed API's handlers on an HttpServer. A handler parses its input, answers 403
 * when a signature is present but wrong, and otherwise answers 200 with a small JSON object; the
 * two ping handlers can drop the connection before any of that. The handlers keep their own copies
 * of the signing values and share the pingRefused flag with the caller, so they go on working
 * after this call returns.
 */
#include "testservice/api_routes.h"

#include "app/core/base/json.h"
#include "testservice/api_signature.h"
#include "testservice/http_server.h"
#include "testservice/request_params.h"

namespace kestro::testservice {

namespace {

HttpAnswer json(int status, const core::Json& value) {
    return HttpAnswer{status, core::dumpJson(value).toUtf8()};
}

HttpAnswer badSign() { return json(403, {{"code", 403}, {"reason", "bad sign"}}); }

// A body that is not an object, or has no "sign", counts as unsigned and passes. Once "sign" is
// there, isSignedMapValid also wants an integer timestamp, so {"sign": "x"} is refused.
bool bodySignatureAcceptable(const core::Json& body, const service::SigningValues& signing) {
    return !body.is_object() || !body.contains("sign") || isSignedMapValid(body, signing);
}

// Checks the target as received, not the parsed query, because the md5 covers its exact
// characters.
bool querySignatureAcceptable(const HttpRequest& request, const service::SigningValues& signing) {
    return !request.query.hasQueryItem(QStringLiteral("sign")) ||
           isSignedQueryValid(QString::fromUtf8(request.target), signing);
}

}  // namespace

void addSignedApiRoutes(HttpServer& server, service::SigningValues signing,
                        std::shared_ptr<const bool> pingRefused) {
    const core::Json ping{{"data", {{"mark", kPingMark}}}};
    server.route("POST", QStringLiteral("/api/v3/ping"),
                 [signing, ping, pingRefused](const HttpRequest& r) {
                     // Read through the pointer at each request, so the owner can switch the
                     // refusal while the server runs. A null pointer means pings are answered.
                     if (pingRefused && *pingRefused) return HttpAnswer::dropped();
                     const auto body = core::parseJson(r.body);
                     if (body && !bodySignatureAcceptable(*body, signing)) return badSign();
                     return json(200, ping);
                 });
    server.route("GET", QStringLiteral("/light/link"),
                 [signing, ping, pingRefused](const HttpRequest& r) {
                     if (pingRefused && *pingRefused) return HttpAnswer::dropped();
                     if (!querySignatureAcceptable(r, signing)) return badSign();
                     return json(200, ping);
                 });
    server.route("POST", QStringLiteral("/api/v3/echo"), [signing](const HttpRequest& r) {
        const auto body = core::parseJson(r.body);
        if (body && !bodySignatureAcceptable(*body, signing)) return badSign();
        // A body that did not parse comes back as JSON null.
        return json(200, {{"data", {{"body", body ? *body : core::Json()}}}});
    });
    server.route("GET", QStringLiteral("/light/echo"), [signing](const HttpRequest& r) {
        if (!querySignatureAcceptable(r, signing)) return badSign();
        return json(200, {{"data", {{"query", queryPairs(r)}}}});
    });
    // Device registration confirms the device id the request carried.
    const auto registration = [signing](const HttpRequest& r) {
        const auto body = core::parseJson(r.body);
        if (body && !bodySignatureAcceptable(*body, signing)) return badSign();
        const std::string device =
            body && body->is_object() ? core::toStd(core::jsonString(*body, "device")) : "";
        return json(200, {{"data", {{"status", "ok"}, {"device", device}}}});
    };
    server.route("POST", QStringLiteral("/api/v3/device/register"), registration);
    server.route("POST", QStringLiteral("/api/v2/device/register"), registration);
}

}  // namespace kestro::testservice
