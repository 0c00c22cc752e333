#pragma once

#include "app/service/request_signature.h"
#include "testservice/http_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace kestro::testservice {

// What POST "/api/v3/in-app-message/get" serves. Signed-out callers (no token) get the same
// list as signed-in ones.
struct InAppMessageContent {
    QByteArray items;                     // the JSON array of "in_app_messages"
    std::optional<QString> refusal;       // set: {"status": "fail", "reason": refusal}
    QSet<QString> invalidTokens;          // these get the reason "invalid token"
    int httpStatus = 200;                 // anything else: an error answer with that status
    QList<std::optional<QString>> asked;  // each request's token, none when it sent none
    // Served in place of `items` to a request whose "lang" has an entry here.
    QHash<QString, QByteArray> itemsByLanguage;
};

// The default messages: one with an HTML title and a route, one plain, one without a date
// and one whose "message" is no object.
[[nodiscard]] QByteArray defaultInAppMessages();

void addInAppMessageRoutes(HttpServer& api, service::SigningValues signing,
                           std::shared_ptr<InAppMessageContent> content);

}  // namespace kestro::testservice
