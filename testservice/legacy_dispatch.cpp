/*
 * Answers the legacy commands on one GET path by looking up "cmd" at request time, so commands
 * added after install() are found too.
 */
#include "testservice/legacy_dispatch.h"

namespace kestro::testservice {

void LegacyDispatch::install(HttpServer& server) {
    server.route("GET", kPath, [this](const HttpRequest& request) {
        const auto handler =
            commands_.constFind(request.query.queryItemValue(QStringLiteral("cmd")));
        if (handler == commands_.cend()) return HttpAnswer{404, R"({"message":"unknown command"})"};
        return (*handler)(request);
    });
}

}  // namespace kestro::testservice
