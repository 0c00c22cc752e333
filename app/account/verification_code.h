#pragma once

#include "app/account/account_answer.h"
#include "app/account/account_callbacks.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/json.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kestro::service {
class ApiClient;
class ApiException;
}  // namespace kestro::service

namespace kestro::account {

class UserModel;

// One verification-code request: who it is for, what for, and whether the code page asks
// again.
struct CodeRequest {
    std::optional<QString> kind;  // "phone", "email" or "username"; none: read from the account
    QString purpose;              // "register" or "pass_set"; anything else counts as "register"
    QString account;
    bool resend = false;
};

// The request as it is sent: the settled purpose and kind, and the name the service knows
// the account by (a reset phone with the country prefix).
struct CodeTarget {
    QString purpose;
    QString kind;
    QString name;
    QString typed;
};
[[nodiscard]] CodeTarget codeTargetOf(const CodeRequest& request);
// The request body, in the servers' order: "name", "type", "resend", "original_username".
[[nodiscard]] core::Json codeRequestBody(const CodeTarget& target, bool resend);
// The REST or legacy path of the code request for `purpose`; `hostKind` as choosePath takes
// it (none: the chosen host's).
[[nodiscard]] QString codeRequestPath(const QString& purpose,
                                      const std::optional<QString>& hostKind = std::nullopt);

// The text keys of a refused code request's server `reason` (compared exactly), most
// specific first. None: the reason has no row and is shown as it is ("over limit" among
// them).
[[nodiscard]] std::optional<QStringList> codeReasonKeys(const QString& reason,
                                                        const QString& purpose,
                                                        const QString& kind);
[[nodiscard]] QString codeReasonText(const QString& reason, const QString& purpose,
                                     const QString& kind);

// Asks the service to send a verification code; the answer's data map. Throws ApiException:
// from the error map, with the reason's text on a refusal, and before any request when the
// account fails the local checks.
QCoro::Task<core::Json> sendVerificationCode(service::ApiClient& client, CodeRequest request);

// The Base64 verification image of the last answer that carried one, per account text.
extern const core::ContextValue<QHash<QString, QString>> verificationImages;

struct CodeCallbacks {
    std::function<void(const core::Json& data)> onSuccess;
    std::function<void(const service::ApiException&)> onError;
};
// `sendVerificationCode`, keeping a returned image under the account; failures go through
// handleUserApiError without notifying the listeners. Never throws.
QCoro::Task<> requestVerificationCode(UserModel& model, CodeRequest request,
                                      CodeCallbacks callbacks);

// The label of a contact type: "code_send_{type}_label", "phone_number" for phones, the
// type itself.
[[nodiscard]] QString codeContactLabel(const QString& type);

// The user names the service proposes ("username_suggestions"). Throws ApiException.
QCoro::Task<QStringList> fetchUsernameSuggestion(service::ApiClient& client);

struct SuggestionCallbacks {
    std::function<void(const QStringList& names)> onSuccess;
    std::function<void(const service::ApiException&)> onError;
};
// `fetchUsernameSuggestion`; failures go through handleUserApiError without notifying the
// listeners. Never throws.
QCoro::Task<> loadUsernameSuggestions(UserModel& model, SuggestionCallbacks callbacks);

}  // namespace kestro::account
