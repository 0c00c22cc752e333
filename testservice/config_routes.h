#pragma once

#include "app/core/base/json.h"
#include "testservice/http_server.h"
#include "testservice/legacy_dispatch.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

namespace kestro::testservice {

// What the configuration and translation endpoints serve, per language. Values are JSON
// texts, kept as given so that the member order reaches the client unchanged.
struct ConfigContent {
    QHash<QString, QByteArray> config;        // language -> JSON object of values
    QByteArray update = "{}";                 // the update block
    QByteArray lastModified = "{}";           // the "last_modified" marks
    QHash<QString, QByteArray> translations;  // language -> JSON object of texts
    // While set, answers are refused with this HTTP status.
    int failWith = 0;
};

// Puts the members of the object `values` into the configuration of `language`, after the ones
// it holds (a member it holds already takes the new value in its place). A list or map is put
// in as its JSON text, the form the server keeps such values in.
void mergeConfigValues(ConfigContent& content, const QString& language, const core::Json& values);

// Serves "/api/v3/configurations" (POST, language in the body) and its legacy form
// "/light/dispatch/v2?cmd=const" (GET, language in the query), and "/api/v3/translations"
// with its legacy form "/api/all/translation". The content can change between requests.
void addConfigRoutes(HttpServer& api, LegacyDispatch& legacy,
                     std::shared_ptr<ConfigContent> content);

}  // namespace kestro::testservice
