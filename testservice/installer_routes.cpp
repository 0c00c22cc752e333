/*
 * Serves an installer package and its signature from one shared content object, read at each
 * request so that a switch flipped later takes effect on routes already installed.
 */
#include "testservice/installer_routes.h"

#include "testservice/http_server.h"

namespace kestro::testservice {

namespace {

HttpAnswer installerFileAnswer(const QByteArray& bytes) {
    // The server announces the Content-Length of every answer itself.
    return HttpAnswer(200, bytes, {{"Content-Type", "application/octet-stream"}});
}

}  // namespace

void addInstallerRoutes(HttpServer& server, std::shared_ptr<InstallerContent> content) {
    const QString path = QString::fromLatin1(InstallerContent::kInstallerPath);
    server.route("GET", path, [content](const HttpRequest&) {
        if (content->missing) return HttpAnswer(404, "not found");
        HttpAnswer answer = installerFileAnswer(content->package);
        // The headers still announce the full size: with the default 262144 bytes, 131072 are sent
        // before the connection closes. cutAfter() needs an rvalue, hence the move.
        if (content->dropMidway) return std::move(answer).cutAfter(content->package.size() / 2);
        return answer;
    });
    server.route("GET", path + QStringLiteral(".sig"), [content](const HttpRequest&) {
        if (content->missing || content->signatureMissing) return HttpAnswer(404, "not found");
        return installerFileAnswer(content->signature);
    });
}

}  // namespace kestro::testservice
