#pragma once

#include "app/account/qr_answer.h"
#include "app/core/base/json.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kestro::service {
class ApiClient;
}

namespace kestro::account {

// The request bodies of the QR sign-in endpoints, in the servers' order.
[[nodiscard]] core::Json qrGenerateBody(const std::optional<QString>& sessionToken);
[[nodiscard]] core::Json qrStatusBody(const QString& qrToken, const std::optional<QString>& role,
                                      const std::optional<QString>& sessionToken);
[[nodiscard]] core::Json qrLoginRequestBody(const QString& qrToken);
[[nodiscard]] core::Json qrConfirmBody(const std::optional<QString>& action, const QString& qrToken,
                                       const QString& sessionToken);

// The text key of a refused QR call's server `reason`; none: the reason is shown as sent.
[[nodiscard]] std::optional<QString> qrReasonKey(const QString& reason);
// The text a refused QR call shows: by `qrReasonKey`, the reason itself when it has no row,
// the text of "login_failed" without a reason.
[[nodiscard]] QString qrLoginErrorText(const std::optional<QString>& reason);

// The four calls. Each throws ApiException: from the error map of a failed request, with
// `qrLoginErrorText` of the reason of a refusal. The same path serves every kind of host.

// A new token: mode "account" with a non-empty session token, else mode "device".
QCoro::Task<QrIssuedToken> generateQrToken(service::ApiClient& client,
                                           std::optional<QString> sessionToken);
// A token bound to another device reads as "declined" instead of failing.
QCoro::Task<QrStatus> fetchQrStatus(service::ApiClient& client, QString qrToken,
                                    std::optional<QString> role,
                                    std::optional<QString> sessionToken);
// Asks the device that shows `qrToken` to let this one in.
QCoro::Task<> sendQrLoginRequest(service::ApiClient& client, QString qrToken);
// Confirms (or, with an action, approves or rejects) `qrToken` for the signed-in account;
// the device map of the answer.
QCoro::Task<core::Json> confirmQrLogin(service::ApiClient& client, std::optional<QString> action,
                                       QString qrToken, QString sessionToken);

}  // namespace kestro::account
