#pragma once

#include "app/core/base/json.h"
#include "app/service/request_signature.h"
#include "testservice/http_server.h"

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace kestro::testservice {

// What the poster mail endpoint was sent and how it answers.
struct PosterMailbox {
    enum class Answer { Ok, Reason, RefusalWithoutReason };
    Answer answer = Answer::Ok;
    QString reason = QStringLiteral("mail refused");  // for Answer::Reason
    // Held back this long before answering (past the client's limit in tests).
    std::chrono::milliseconds delay{0};
    // The signed parameters of every request, in order.
    QList<core::Json> received;
};

// POST /api/v3/email/poster: records the parameters and answers {"status": "ok"}, the
// reason, or a refusal without one; a wrong signature 403.
void addPosterEmailRoute(HttpServer& server, service::SigningValues signing,
                         std::shared_ptr<PosterMailbox> mailbox);

}  // namespace kestro::testservice
