/*
 * Answers the in-app message endpoint from a content object that the handler shares with the
 * caller that installed the route. The handler reads that object anew on each request, so a change
 * to it shows in the next answer without routing again. Checks run in a fixed order: body,
 * signature, configured HTTP status, token, general refusal, and only then the list, so an earlier
 * one hides the later ones.
 */
#include "testservice/in_app_message_routes.h"

#include "app/core/base/json.h"
#include "testservice/api_signature.h"

namespace kestro::testservice {

namespace {

HttpAnswer inAppJsonAnswer(int status, const core::Json& value) {
    return HttpAnswer{status, core::dumpJson(value).toUtf8()};
}

core::Json refusedMessages(const QString& reason) {
    return {{"data", {{"status", "fail"}, {"reason", core::toStd(reason)}}}};
}

}  // namespace

// The ids mix numbers with the string "102", and the dates come both with a space and in "T...Z"
// form, so a client meets each variant.
QByteArray defaultInAppMessages() {
    const core::Json items = core::Json::array({
        {{"id", 101},
         {"message",
          {{"header", "<b>Spring</b> offer"},
           {"body", "<p>Half price on <b>yearly</b> plans this week.</p>"},
           {"link", "myPlans"}}},
         {"created_at", "2026-03-02 08:00:00"}},
        {{"id", "102"},
         {"message", {{"header", "Service news"}, {"body", "New nodes in Tokyo and Paris."}}},
         {"created_at", "2026-04-10T09:30:00Z"}},
        {{"id", 103}, {"message", {{"header", "Welcome"}, {"body", "Thanks for joining."}}}},
        {{"id", 104}, {"message", "not an object"}, {"created_at", "2026-05-01 00:00:00"}},
    });
    return core::dumpJson(items).toUtf8();
}

void addInAppMessageRoutes(HttpServer& api, service::SigningValues signing,
                           std::shared_ptr<InAppMessageContent> content) {
    api.route(
        "POST", QStringLiteral("/api/v3/in-app-message/get"),
        [signing, content](const HttpRequest& request) {
            const auto body = core::parseJson(request.body);
            if (!body || !body->is_object()) return inAppJsonAnswer(400, {{"code", 400}});
            // A body without "sign" passes unchecked; one that carries it must match.
            if (body->contains("sign") && !isSignedMapValid(*body, signing)) {
                return inAppJsonAnswer(403, {{"code", 403}, {"reason", "bad sign"}});
            }
            std::optional<QString> token;
            if (body->contains("token")) token = core::jsonString(*body, "token");
            // Recorded before the configured status and the refusals, so those requests are listed
            // too; a request that got 400 or 403 is not.
            content->asked.append(token);
            if (content->httpStatus != 200) {
                return inAppJsonAnswer(content->httpStatus,
                                       {{"code", content->httpStatus}, {"message", "down"}});
            }
            if (token && content->invalidTokens.contains(*token)) {
                return inAppJsonAnswer(200, refusedMessages(QStringLiteral("invalid token")));
            }
            if (content->refusal) return inAppJsonAnswer(200, refusedMessages(*content->refusal));
            const QString language = core::jsonString(*body, "lang");
            // A language without its own entry falls back to `items`, and text that is no JSON
            // array gives an empty list, still with status "ok".
            const auto items =
                core::parseJson(content->itemsByLanguage.value(language, content->items));
            const core::Json list = items && items->is_array() ? *items : core::Json::array();
            return inAppJsonAnswer(200, {{"data", {{"status", "ok"}, {"in_app_messages", list}}}});
        });
}

}  // namespace kestro::testservice
