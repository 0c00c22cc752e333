#pragma once

#include "app/account/qr_answer.h"
#include "app/core/base/json.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace kestro::service {
class ApiException;
}

namespace kestro::account {

class UserModel;

// A new QR token; with `forAccount` and a signed-in user it is tied to that account. None
// after a failure, which went to the model's error handling.
QCoro::Task<std::optional<QrIssuedToken>> createQrToken(UserModel& model, bool forAccount = false);

// What one status poll reports.
struct QrPollCallbacks {
    std::function<void(bool linkRequired, const core::Json& devices)> onConfirmed;
    std::function<void()> onExpired;
    // Unset: a declined token ends as an expired one.
    std::function<void()> onDeclined;
    // Unset: a scan is not reported.
    std::function<void(const core::Json& device)> onScanned;
};
// Runs the callback `status` calls for; false when its "qr_status" is not a text. Statuses
// other than the four known ones call nothing.
bool dispatchQrStatus(const QrStatus& status, const QrPollCallbacks& callbacks);
// One status request of `qrToken` and its dispatch. As the issuer (the signed-in device that
// shows the code) it sends its role and session token. A failure goes to the model's error
// handling without a callback. Never throws.
QCoro::Task<> pollQrStatus(UserModel& model, QString qrToken, QrPollCallbacks callbacks,
                           bool issuer = false);

// Asks the device that shows `qrToken` to let this one in. Never throws.
QCoro::Task<> requestQrLogin(UserModel& model, QString qrToken,
                             std::function<void(const service::ApiException&)> onError,
                             std::function<void()> onSuccess);
// Confirms `qrToken` for the signed-in account (with `action` "approve" or "reject" when the
// other device asked); `onSuccess` gets the device map of the answer. Never throws.
QCoro::Task<> confirmQr(UserModel& model, QString qrToken,
                        std::function<void(const service::ApiException&)> onError,
                        std::function<void(const core::Json& device)> onSuccess,
                        std::optional<QString> action = std::nullopt);

}  // namespace kestro::account
