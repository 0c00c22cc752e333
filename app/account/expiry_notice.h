#pragma once

#include <QCoroTask>

#include <optional>

class QWidget;

namespace kestro::account {

class UserModel;

// The whole days left of the valid user's paid plan when they are 7 or fewer; none for a
// free plan or a user who is not valid.
[[nodiscard]] std::optional<int> expiryNoticeDays(const UserModel& model);

// The home screen's notice, once after its first frame: a red snack bar for 10 s saying how
// many days the plan has left, when `expiryNoticeDays` gives a number.
QCoro::Task<> showExpiryNotice(UserModel& model, QWidget* homeScreen);

}  // namespace kestro::account
