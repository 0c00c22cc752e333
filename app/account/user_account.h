#pragma once

#include "app/core/base/json.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace kestro::membership {
struct PlanAccess;
}

namespace kestro::account {

// The plan access in force, attached by UserModel::setUser; never stored.
struct LinkedPlan {
    QString oid;
    std::shared_ptr<const membership::PlanAccess> access;

    friend bool operator==(const LinkedPlan&, const LinkedPlan&) = default;
};

// The record of the signed-in user and of this device's sign-in.
struct UserAccount {
    core::Json data = core::Json{{"status", "fail"}, {"reason", "no data"}, {"timestamp", 0}};
    QString token;
    core::Json tokens = core::Json::array();
    std::optional<QString> app;
    std::optional<QString> uid;
    std::optional<QString> oid;
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> phone;
    QString type = QStringLiteral("free");
    QSet<QString> roles;
    qint64 point = 0;
    std::optional<QDateTime> endTime;
    std::optional<QDateTime> init;
    std::optional<double> flow = 0.0;  // bytes left; none: unlimited
    std::optional<int> deviceCount;
    std::optional<LinkedPlan> plan;
    std::optional<int> checkedInCount;
    std::optional<int> checkInLimit;

    friend bool operator==(const UserAccount&, const UserAccount&) = default;
};

// The stored form (encrypted entry "user") and the server reply's "data" map. A value of an
// unexpected kind stops the filling: the fields filled so far stay, the rest keep their
// defaults. Nothing throws.
[[nodiscard]] UserAccount userAccountFromJson(const core::Json& stored);
[[nodiscard]] core::Json userAccountToJson(const UserAccount& account);
[[nodiscard]] UserAccount userAccountFromReply(const core::Json& data);

// The sign-in's text fields of the reply's "data" map ("status", "reason").
[[nodiscard]] QString accountDataText(const UserAccount& account, std::string_view key);
// "not time" or "not flow": the plan ran out, the sign-in itself stands.
[[nodiscard]] bool isPlanReason(const QString& reason);

}  // namespace kestro::account
