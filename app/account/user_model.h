#pragma once

#include "app/account/user_account.h"
#include "app/core/base/async.h"

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

namespace kestro::service {
class ApiException;
}

namespace kestro::account {

// The change-notifying account state: the current record and what is derived from it.
// The constructor starts restoring the stored user; whenRestored() completes once it ran.
class UserModel : public QObject {
    Q_OBJECT
public:
    explicit UserModel(QObject* parent = nullptr);
    ~UserModel() override;

    [[nodiscard]] const std::optional<UserAccount>& user() const { return user_; }
    QCoro::Task<> whenRestored() { return restored_.wait(); }
    [[nodiscard]] bool isRestored() const { return restored_.hasFired(); }

    // Reads the encrypted entry "user" again and makes it the current user.
    QCoro::Task<std::optional<UserAccount>> restoreStoredUser();
    // The only way to change the current record; neither notifies nor saves.
    void setUser(std::optional<UserAccount> account);
    QCoro::Task<bool> saveUser(const UserAccount& account);

    [[nodiscard]] bool isLoggedInAndValid() const;
    [[nodiscard]] QString userSegment() const;
    [[nodiscard]] std::chrono::milliseconds remainingPlanTime() const;
    [[nodiscard]] bool userHasRole(const QString& role) const;
    // "admin" in the current record's roles or in the roles kept from a record without data.
    [[nodiscard]] bool isAdminUser() const;
    [[nodiscard]] std::optional<QString> accountIdentifier() const;
    [[nodiscard]] const QSet<QString>& storedRoles() const { return storedRoles_; }

    void notifyListeners() { emit changed(); }

signals:
    void changed();

private:
    QCoro::Task<> restoreAtStart();

    std::optional<UserAccount> user_;
    QSet<QString> storedRoles_;
    core::OneShotSignal restored_;
};

struct UserStatusOptions {
    std::optional<std::chrono::milliseconds> timeLimit;
    bool showErrors = true;
    bool withDevices = false;
    std::function<void(const UserAccount&)> onSuccess;
    std::function<void(const service::ApiException&)> onError;
};
// Fetches the user status when stale and installs the new record.
QCoro::Task<> refreshUserStatus(UserModel& model, UserStatusOptions options = {});

// Signs the user out; `forced` skips the server call.
QCoro::Task<> logout(UserModel& model, bool forced = false, std::function<void()> callback = {});

}  // namespace kestro::account
