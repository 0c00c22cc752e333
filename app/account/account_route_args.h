#pragma once

#include "app/account/phone_entry.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace kestro::account {

// What the page of route "code" receives: the route builder's arguments as a record.
struct CodeRouteArgs {
    QString type;  // "register" or "pass_set"
    QString name;  // the account text given by the caller
    QString prev;  // the route to return to
    std::optional<PhoneEntry> phone;
};

// What the page of route "register" receives.
struct AccountRouteArgs {
    QString type;      // "register" or "pass_set"
    QString username;  // a user name
    QString name;      // the account text: an e-mail address or phone digits
    QString prev;      // the route to return to
    std::optional<PhoneEntry> phone;
    std::optional<QString> code;      // digits only
    std::optional<QString> referral;  // a referral code
    std::optional<bool> sub;          // the initial newsletter choice
    QString accType;                  // "email", "phone" or "username"
};

// The record of the arguments the route builder made for "code".
[[nodiscard]] CodeRouteArgs codeRouteArgs(const QVariantMap& arguments);
// The record of the arguments the route builder made for "register", with the account
// method settled: "email" for a password reset; else the given one; else "phone" with a
// phone entry, "username" with a user name, "email" otherwise.
[[nodiscard]] AccountRouteArgs accountRouteArgs(const QVariantMap& arguments);

}  // namespace kestro::account
