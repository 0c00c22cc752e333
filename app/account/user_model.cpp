#include "app/account/user_model.h"

namespace kestro::account {

UserModel::UserModel(QObject* parent) : QObject(parent) {
    restored_.fire();
}
UserModel::~UserModel() = default;

QCoro::Task<> UserModel::restoreAtStart() {
    co_return;
}

QCoro::Task<std::optional<UserAccount>> UserModel::restoreStoredUser() {
    co_return user_;
}

void UserModel::setUser(std::optional<UserAccount> account) {
    user_ = std::move(account);
}

QCoro::Task<bool> UserModel::saveUser(const UserAccount&) {
    co_return false;
}

bool UserModel::isLoggedInAndValid() const {
    return false;
}

QString UserModel::userSegment() const {
    return QStringLiteral("anonymous");
}

std::chrono::milliseconds UserModel::remainingPlanTime() const {
    return {};
}

bool UserModel::userHasRole(const QString&) const {
    return false;
}

bool UserModel::isAdminUser() const {
    return false;
}

std::optional<QString> UserModel::accountIdentifier() const {
    return std::nullopt;
}

QCoro::Task<> refreshUserStatus(UserModel&, UserStatusOptions) {
    co_return;
}

QCoro::Task<> logout(UserModel&, bool, std::function<void()> callback) {
    if (callback) callback();
    co_return;
}

}  // namespace kestro::account
