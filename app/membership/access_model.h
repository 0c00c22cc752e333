#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace kestro::account {
class UserModel;
}

namespace kestro::membership {

// The user's plans, newest first, shared by the screens.
class AccessModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

// The plan catalogue shared by the screens.
class StoreModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

// Fetches the user's plans (one load at a time).
QCoro::Task<> loadMyPlans(QString token, AccessModel& access,
                          std::optional<std::chrono::milliseconds> limit = std::nullopt);
// Re-reads the daily check-in counters when a host answered and the user is valid.
QCoro::Task<> refreshCheckInStatus(account::UserModel& user);

}  // namespace kestro::membership
