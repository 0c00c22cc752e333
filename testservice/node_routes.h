#pragma once

#include "testservice/http_server.h"
#include "testservice/legacy_dispatch.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

namespace kestro::testservice {

// What the node endpoints serve. JSON texts are kept as given.
struct NodeContent {
    QByteArray nodes = "[]";                 // the node objects of "node_list"
    QByteArray legacyNodes;                  // the legacy "node" object; empty: {"all": nodes}
    QString status = QStringLiteral("ok");   // the answer's "status"
    QString reason;                          // its "reason" when the status is not "ok"
    QHash<QString, QByteArray> regionNames;  // language -> region key -> display name
    QByteArray regionData = "{}";            // region key -> facts
    QByteArray lastModified = "{}";          // the answers' "last_modified" marks
    // While set, answers are refused with this HTTP status.
    int failWith = 0;
};

// Serves "/api/v3/node/get" and the legacy command "nodev2", the region names on
// "/api/v3/node/region" and "/api/all/node_region", and the region facts below both with
// "/miscellaneous".
void addNodeRoutes(HttpServer& api, LegacyDispatch& legacy, std::shared_ptr<NodeContent> content);

}  // namespace kestro::testservice
