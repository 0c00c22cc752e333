#include "testservice/api_routes.h"

#include "app/core/base/json.h"
#include "testservice/api_signature.h"
#include "testservice/http_server.h"

namespace kestro::testservice {

namespace {

HttpAnswer json(int status, const core::Json& value) {
    return HttpAnswer{status, core::dumpJson(value).toUtf8()};
}

HttpAnswer badSign() { return json(403, {{"code", 403}, {"reason", "bad sign"}}); }

bool bodySignatureAcceptable(const core::Json& body, const service::SigningValues& signing) {
    return !body.is_object() || !body.contains("sign") || isSignedMapValid(body, signing);
}

bool querySignatureAcceptable(const HttpRequest& request, const service::SigningValues& signing) {
    return !request.query.hasQueryItem(QStringLiteral("sign")) ||
           isSignedQueryValid(QString::fromUtf8(request.target), signing);
}

core::Json queryPairs(const HttpRequest& request) {
    core::Json pairs = core::Json::object();
    // Decoded here: QUrlQuery keeps "%26" and "%3D" encoded, since they would be delimiters.
    for (const auto& [key, value] : request.query.queryItems(QUrl::FullyEncoded)) {
        pairs[QUrl::fromPercentEncoding(key.toUtf8()).toStdString()] =
            QUrl::fromPercentEncoding(value.toUtf8()).toStdString();
    }
    return pairs;
}

}  // namespace

void addSignedApiRoutes(HttpServer& server, service::SigningValues signing) {
    const core::Json ping{{"data", {{"mark", kPingMark}}}};
    server.route("POST", QStringLiteral("/api/v3/ping"), [signing, ping](const HttpRequest& r) {
        const auto body = core::parseJson(r.body);
        if (body && !bodySignatureAcceptable(*body, signing)) return badSign();
        return json(200, ping);
    });
    server.route("GET", QStringLiteral("/light/link"), [signing, ping](const HttpRequest& r) {
        if (!querySignatureAcceptable(r, signing)) return badSign();
        return json(200, ping);
    });
    server.route("POST", QStringLiteral("/api/v3/echo"), [signing](const HttpRequest& r) {
        const auto body = core::parseJson(r.body);
        if (body && !bodySignatureAcceptable(*body, signing)) return badSign();
        return json(200, {{"data", {{"body", body ? *body : core::Json()}}}});
    });
    server.route("GET", QStringLiteral("/light/echo"), [signing](const HttpRequest& r) {
        if (!querySignatureAcceptable(r, signing)) return badSign();
        return json(200, {{"data", {{"query", queryPairs(r)}}}});
    });
    // The user status of one test account for any non-empty token; the answer's token map
    // leaves the token out, as the servers may.
    server.route("POST", QStringLiteral("/api/v3/user/get"), [signing](const HttpRequest& r) {
        const auto body = core::parseJson(r.body);
        if (body && !bodySignatureAcceptable(*body, signing)) return badSign();
        const QString token = body ? core::jsonString(*body, "token") : QString();
        if (token.isEmpty()) {
            return json(200, {{"data", {{"status", "fail"}, {"reason", "no user"},
                                        {"user", {{"uid", "0"}}}}}});
        }
        core::Json devices = core::Json::array();
        if (body->value("devices", false) == true) {
            devices.push_back({{"id", 1}, {"device", "test-device"}, {"device_name", "Test"},
                               {"platform", "macos"}, {"last_used", "2026-01-01 00:00:00"}});
        }
        return json(200, {{"data",
                           {{"status", "ok"},
                            {"timestamp", 1},
                            {"token", {{"id", 1}}},
                            {"user",
                             {{"uid", "1001"},
                              {"name", "tester"},
                              {"email", "tester@example.com"},
                              {"access", {{"type", "vip"}}},
                              {"score", 120},
                              {"endtime", "2099-01-01 00:00:00"},
                              {"allflow", 1073741824}}},
                            {"tokens", devices}}}});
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
