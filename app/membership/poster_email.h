#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace kestro::account {
class UserModel;
}
namespace kestro::service {
class ApiClient;
class ApiException;
}  // namespace kestro::service

namespace kestro::membership {

inline const QString kPosterEmailPath = QStringLiteral("/api/v3/email/poster");

struct PosterEmailLimits {  // tests pass shorter ones
    std::chrono::milliseconds request = std::chrono::seconds(60);
};

// What the service puts into the mail.
struct PosterEmail {
    QString message;
    QString kind;  // the poster kind, sent as "pass_type"
    std::optional<QString> link;
    std::optional<QString> code;
    QString signature;
    QString address;
};

// Asks the service to mail the poster; returns the answer's data map. Throws ApiException on
// a failure, with the server's reason as its message for a refusal.
QCoro::Task<core::Json> sendPosterEmailRequest(service::ApiClient& client, QString token,
                                               PosterEmail email, PosterEmailLimits limits = {});

struct PosterEmailCallbacks {
    std::function<void(const service::ApiException&)> onError;
    std::function<void()> onSuccess;
};

// The account state's mailing of the poster for the signed-in user: failures go through
// handleUserApiError. Never throws.
QCoro::Task<> sendPosterEmail(account::UserModel& user, PosterEmail email,
                              PosterEmailCallbacks callbacks, PosterEmailLimits limits = {});

}  // namespace kestro::membership
