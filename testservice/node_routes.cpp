/*
 * Serves node lists, region names and region facts from one shared NodeContent. The handlers keep
 * the shared pointer and read through it on each request, so content changed after registration
 * shows in the next answer. Answers are joined from text without parsing, so the JSON pieces go
 * out exactly as they were set.
 */
#include "testservice/node_routes.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kestro::testservice {

namespace {

HttpAnswer nodeRefusal(int status) {
    return HttpAnswer{status, R"({"message":"refused by the test service"})"};
}

// A "lang" in the query wins, even an empty one. Otherwise the JSON body is read; a body that is
// not a JSON object yields an empty object here, and so "en".
QString nodeLanguageOf(const HttpRequest& request) {
    if (request.query.hasQueryItem(QStringLiteral("lang")))
        return request.query.queryItemValue(QStringLiteral("lang"));
    return QJsonDocument::fromJson(request.body)
        .object()
        .value(QStringLiteral("lang"))
        .toString(QStringLiteral("en"));
}

// Gives the members without braces, for use inside "data". The texts are inserted unescaped, so
// they must not contain quotes or backslashes.
QByteArray nodeStatusMembers(const NodeContent& content) {
    QByteArray members = R"("status":")" + content.status.toUtf8() + R"(")";
    if (!content.reason.isEmpty()) members += R"(,"reason":")" + content.reason.toUtf8() + R"(")";
    return members;
}

}  // namespace

void addNodeRoutes(HttpServer& api, LegacyDispatch& legacy, std::shared_ptr<NodeContent> content) {
    api.route("POST", QStringLiteral("/api/v3/node/get"), [content](const HttpRequest&) {
        if (content->failWith) return nodeRefusal(content->failWith);
        return HttpAnswer{200, R"({"data":{)" + nodeStatusMembers(*content) + R"(,"node_list":)" +
                                   content->nodes + R"(},"last_modified":)" +
                                   content->lastModified + "}"};
    });
    legacy.add(QStringLiteral("nodev2"), [content](const HttpRequest&) {
        if (content->failWith) return nodeRefusal(content->failWith);
        // With the default content this gives {"all":[]}.
        const QByteArray grouped = content->legacyNodes.isEmpty()
                                       ? R"({"all":)" + content->nodes + "}"
                                       : content->legacyNodes;
        return HttpAnswer{200, R"({"data":{)" + nodeStatusMembers(*content) + R"(,"node":)" +
                                   grouped + R"(},"last_modified":)" + content->lastModified + "}"};
    });
    // One handler fits both the POST and the GET route, since nodeLanguageOf reads body and query.
    // A language without an entry gets an empty object, not an error.
    const auto regions = [content](const HttpRequest& request) {
        if (content->failWith) return nodeRefusal(content->failWith);
        return HttpAnswer{200, R"({"data":)" +
                                   content->regionNames.value(nodeLanguageOf(request), "{}") +
                                   R"(,"last_modified":)" + content->lastModified + "}"};
    };
    api.route("POST", QStringLiteral("/api/v3/node/region"), regions);
    api.route("GET", QStringLiteral("/api/all/node_region"), regions);
    const auto facts = [content](const HttpRequest&) {
        if (content->failWith) return nodeRefusal(content->failWith);
        return HttpAnswer{200, R"({"data":)" + content->regionData + R"(,"last_modified":)" +
                                   content->lastModified + "}"};
    };
    api.route("POST", QStringLiteral("/api/v3/node/region/miscellaneous"), facts);
    api.route("GET", QStringLiteral("/api/all/node_region/miscellaneous"), facts);
}

}  // namespace kestro::testservice
