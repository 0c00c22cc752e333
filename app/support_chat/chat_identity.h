#pragma once

#include "app/support_chat/chat_enums.h"

#include <QString>

namespace kestro::account {
class UserModel;
}

namespace kestro::support_chat {

// Who is chatting.
struct ChatIdentity {
    QString externalId;  // the user's uid, else the device id
    QString appToken;    // the user's API token, else the device id
    ParloLoginState loginState = ParloLoginState::LoggedOut;
    QString name;
    QString email;
    QString device;
    QString platform;
    QString brand;  // the distribution source

    friend bool operator==(const ChatIdentity&, const ChatIdentity&) = default;
};

// The identity of the account `model` holds (none: signed out): logged in when the account
// is signed in and valid, logged out without a record, a guest otherwise.
[[nodiscard]] ChatIdentity chatIdentityFor(const account::UserModel* model);

}  // namespace kestro::support_chat
