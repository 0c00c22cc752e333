/*
 * Answers configuration and translation requests from one shared ConfigContent, taking the JSON
 * text of the requested language and splicing it into a fixed envelope. The handlers hold the
 * content by shared pointer and read it afresh on each request, so a change made after the routes
 * are added shows in the next answer. A nonzero failWith is checked before the lookup and refuses
 * the request. mergeConfigValues edits the same per-language texts.
 */
#include "testservice/config_routes.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kestro::testservice {

namespace {

// The query's lang wins over the body's. A body that is no JSON object reads as an empty one and
// so gives "en", as does a lang that is no string.
QString languageOf(const HttpRequest& request) {
    if (request.query.hasQueryItem(QStringLiteral("lang"))) {
        return request.query.queryItemValue(QStringLiteral("lang"));
    }
    const auto body = QJsonDocument::fromJson(request.body).object();
    return body.value(QStringLiteral("lang")).toString(QStringLiteral("en"));
}

QByteArray objectOr(const QHash<QString, QByteArray>& table, const QString& language) {
    return table.value(language, QByteArrayLiteral("{}"));
}

HttpAnswer configRefusal(int status) {
    return HttpAnswer{status, R"({"message":"refused by the test service"})"};
}

}  // namespace

void mergeConfigValues(ConfigContent& content, const QString& language, const core::Json& values) {
    // Held text that does not parse, or is no object, is dropped and the merge starts from an
    // empty object.
    auto held = core::parseJson(content.config.value(language, QByteArrayLiteral("{}")));
    core::Json merged = held && held->is_object() ? std::move(*held) : core::Json::object();
    if (values.is_object()) {
        for (const auto& [key, value] : values.items()) {
            const bool structured = value.is_object() || value.is_array();
            // A value [1,2] is stored as the string "[1,2]"; numbers, strings, booleans and null
            // go in as they are.
            merged[key] = structured ? core::Json(core::toStd(core::dumpJson(value))) : value;
        }
    }
    content.config[language] = core::dumpJson(merged).toUtf8();
}

void addConfigRoutes(HttpServer& api, LegacyDispatch& legacy,
                     std::shared_ptr<ConfigContent> content) {
    api.route("POST", QStringLiteral("/api/v3/configurations"), [content](const HttpRequest& request) {
        if (content->failWith) return configRefusal(content->failWith);
        const QByteArray values = objectOr(content->config, languageOf(request));
        return HttpAnswer{200, R"({"data":{"status":"ok","config":)" + values + R"(,"app_update":)" +
                                   content->update + R"(,"last_modified":)" + content->lastModified +
                                   "}}"};
    });
    legacy.add(QStringLiteral("const"), [content](const HttpRequest& request) {
        if (content->failWith) return configRefusal(content->failWith);
        const QByteArray values = objectOr(content->config, languageOf(request));
        return HttpAnswer{200, R"({"data":{"status":"ok","const":{"kv":)" + values + R"(,"update":)" +
                                   content->update + R"(},"last_modified":)" +
                                   content->lastModified + "}}"};
    });
    const auto translations = [content](const HttpRequest& request) {
        if (content->failWith) return configRefusal(content->failWith);
        return HttpAnswer{200, R"({"data":)" + objectOr(content->translations, languageOf(request)) +
                                   "}"};
    };
    api.route("POST", QStringLiteral("/api/v3/translations"), translations);
    api.route("GET", QStringLiteral("/api/all/translation"), translations);
}

}  // namespace kestro::testservice
