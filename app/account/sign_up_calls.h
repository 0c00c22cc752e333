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

// A registration as the code page collects it.
struct SignUpRequest {
    QString method;                        // "phone", "email" or "username"
    std::optional<QString> launchChannel;  // the launch parameter "channel"
    QString code;
    QString invitationCode;
    bool newsletter = false;
    QString password;
    std::optional<QString> name;
};

// A password reset with a code.
struct PasswordResetRequest {
    QString code;
    QString password;
    QString name;  // as typed
};

// The longest "src" and "signupChannel" the servers take.
inline constexpr int kSignUpTagLength = 200;

// The registration body, in the servers' order, for a request that passed the local checks.
[[nodiscard]] core::Json signUpBody(const SignUpRequest& request);
// The reset body: "name" normalised, "password", "code", "type", "original_username" when
// the typed account differs from the normalised name.
[[nodiscard]] core::Json passwordResetBody(const PasswordResetRequest& request);

// The failure text of a request that the local checks refuse, in their order; none when
// it may be sent.
[[nodiscard]] std::optional<QString> signUpCheckFailure(const SignUpRequest& request);
[[nodiscard]] std::optional<QString> passwordResetCheckFailure(const PasswordResetRequest& request);

// The text keys of a refused registration's or reset's server `reason` (compared
// exactly), most specific first. None: the reason is shown as it is.
[[nodiscard]] std::optional<QStringList> signUpReasonKeys(const QString& reason,
                                                          const QString& kind);
[[nodiscard]] std::optional<QStringList> passwordResetReasonKeys(const QString& reason,
                                                                 const QString& kind);
[[nodiscard]] QString signUpReasonText(const QString& reason, const QString& kind);
[[nodiscard]] QString passwordResetReasonText(const QString& reason, const QString& kind);

// Registers the account, then signs in with it. Throws ApiException: the local check's text
// before any request, the error map's, the reason's text, or the sign-in's.
QCoro::Task<UserAccount> signUp(service::ApiClient& client, SignUpRequest request);
// Sets a new password with a code, then signs in with it. Throws like `signUp`.
QCoro::Task<UserAccount> resetPasswordWithCode(service::ApiClient& client,
                                               PasswordResetRequest request);

}  // namespace kestro::account
