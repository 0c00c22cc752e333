#pragma once

#include "app/account/contact_change_calls.h"
#include "app/account/user_account.h"

#include <QCoroTask>

#include <functional>

namespace kestro::service {
class ApiException;
}

namespace kestro::account {

class UserModel;

// How a contact or password change of `UserModel` reports back. `onDone` runs first, on
// success and on failure; then `onSuccess` or `onError`. A forced sign-out takes over from
// `onError`. A confirmation that a running user-status request drops calls `onDropped` only.
struct AccountChangeCallbacks {
    std::function<void()> onDone;
    std::function<void(const service::ApiException&)> onError;
    // The current record after a confirmed contact change; none after the other calls.
    std::function<void(const std::optional<UserAccount>&)> onSuccess;
    std::function<void()> onDropped;
};

// A new contact as a change page collects it (values already trimmed where the page does).
struct ContactChangeInput {
    QString type;  // "email" or "phone"
    QString contact;
    std::optional<QString> confirmation;
    QString password;
    QString code;
};

// Sends a code to the new contact of the current user. Never throws.
QCoro::Task<> requestContactChangeCode(UserModel& model, ContactChangeInput input,
                                       AccountChangeCallbacks callbacks);
// Under the "user_status" guard: confirms the new contact, then refreshes the user status.
// Never throws.
QCoro::Task<> changeContactAndRefresh(UserModel& model, ContactChangeInput input,
                                      AccountChangeCallbacks callbacks);
// Sets a new password for the current user. Never throws.
QCoro::Task<> updatePassword(UserModel& model, QString newPassword,
                             AccountChangeCallbacks callbacks);
// The user names of this device. Never throws; a failure reaches `onError` only.
QCoro::Task<> recoverUsernames(UserModel& model,
                               std::function<void(const service::ApiException&)> onError,
                               std::function<void(const QStringList&)> onSuccess);

// The stored account name after a contact change: phone numbers reduced to their digits.
[[nodiscard]] std::optional<QString> storedAccountName(const std::optional<QString>& name);

}  // namespace kestro::account
