/*
 * Answers the poster mail request from a mailbox that the test shares with the handler. The answer
 * and the delay are read on each request, so a test can change them without adding the route
 * again. A refused mail still travels as HTTP 200 with the failure inside "data"; 403 is kept for
 * a bad signature.
 */
#include "testservice/poster_email_routes.h"

#include "testservice/request_params.h"

namespace kestro::testservice {

namespace {

HttpAnswer posterMailJson(int status, const core::Json& value, std::chrono::milliseconds delay) {
    return HttpAnswer{status, core::dumpJson(value).toUtf8(), {}, delay};
}

}  // namespace

void addPosterEmailRoute(HttpServer& server, service::SigningValues signing,
                         std::shared_ptr<PosterMailbox> mailbox) {
    server.route("POST", QStringLiteral("/api/v3/email/poster"),
                 [signing, mailbox](const HttpRequest& request) {
                     const auto params = signedRequestParams(request, signing);
                     if (!params) {
                         return posterMailJson(403, {{"code", 403}, {"reason", "bad sign"}}, {});
                     }
                     // Recorded before the answer is chosen, so refused mails are kept too; a
                     // badly signed request has returned by now.
                     mailbox->received.append(*params);
                     core::Json data{{"status", "ok"}};
                     if (mailbox->answer == PosterMailbox::Answer::Reason) {
                         data = {{"status", "fail"}, {"reason", core::toStd(mailbox->reason)}};
                     } else if (mailbox->answer == PosterMailbox::Answer::RefusalWithoutReason) {
                         data = {{"status", "fail"}};
                     }
                     return posterMailJson(200, {{"data", data}}, mailbox->delay);
                 });
}

}  // namespace kestro::testservice
