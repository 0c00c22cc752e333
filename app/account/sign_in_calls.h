#pragma once

#include "app/account/user_account.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestro::service {
class ApiClient;
}

namespace kestro::account {

// The account a typed text names: its kind ("phone", "email" or "username"), the name the
// service knows it by (a phone with the country prefix) and the text as typed.
struct SignInAccount {
    QString kind;
    QString name;
    QString typed;
};
[[nodiscard]] SignInAccount signInAccountOf(const QString& typed);

// One sign-in: a password sign-in, or a QR sign-in when `qrToken` is not empty.
struct SignInRequest {
    std::optional<QString> name;
    std::optional<QString> password;
    std::optional<QString> qrToken;
    // The sign-in of another device to end in this one's place.
    std::optional<QString> tokenId;
};
[[nodiscard]] bool isQrSignIn(const SignInRequest& request);

// The request bodies, in the servers' order.
[[nodiscard]] core::Json signInBody(const SignInRequest& request);
[[nodiscard]] core::Json deviceLimitBody(const SignInAccount& account, const QString& password);

// Which call refused: the QR reasons have texts of their own in a sign-in ("invalid token"
// only in a QR sign-in) and none in the device-limit check.
enum class SignInCall { DeviceLimitCheck, PasswordSignIn, QrSignIn };
// The text keys of a refused sign-in's server `reason` (compared exactly), most specific
// first; the first key with a text wins. None: the reason has no row and is shown as it is.
[[nodiscard]] std::optional<QStringList> signInReasonKeys(const QString& reason,
                                                          const QString& kind, SignInCall call);
// The text a refused sign-in shows: by `signInReasonKeys`, else the reason itself; empty
// without a reason.
[[nodiscard]] QString signInReasonText(const QString& reason, const QString& kind, SignInCall call);
// The text keys of a sign-in whose account or password is empty, and their text.
[[nodiscard]] QStringList requiredFieldsKeys(const QString& kind);
[[nodiscard]] QString requiredFieldsText(const QString& kind);

// Signs in; the record of the answer (its token is what callers use). Throws ApiException:
// from the error map on a failure, with the text of `signInReasonText` on a refusal, and
// with `requiredFieldsText` before any request when a password sign-in misses a field.
QCoro::Task<UserAccount> signIn(service::ApiClient& client, SignInRequest request);

// Checks the credentials before a password sign-in. The empty list: under the device limit;
// otherwise the device maps of the account at its limit. Throws like `signIn` ("invalid
// character" before any request when the name or password holds one the service refuses).
QCoro::Task<core::Json> checkDeviceLimit(service::ApiClient& client, QString password,
                                         QString name);

}  // namespace kestro::account
