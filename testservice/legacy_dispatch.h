#pragma once

#include "testservice/http_server.h"

#include <QHash>
#include <QString>

#include <memory>

namespace kestro::testservice {

// The legacy servers' one dispatch path, "/light/dispatch/v2?cmd=<command>", GET with the
// parameters in the query. Each endpoint adds its command; an unknown one gives 404.
class LegacyDispatch {
public:
    static inline const QString kPath = QStringLiteral("/light/dispatch/v2");

    // Routes the dispatch path of `server` to this table, which must outlive the server.
    void install(HttpServer& server);
    void add(const QString& command, HttpHandler handler) {
        commands_.insert(command, std::move(handler));
    }

private:
    QHash<QString, HttpHandler> commands_;
};

}  // namespace kestro::testservice
