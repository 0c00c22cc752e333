/*
 * Derives the chat identity from the account model, falling back to the device id wherever the
 * account gives no usable value.
 */
#include "app/support_chat/chat_identity.h"

#include "app/account/user_model.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/device_facts.h"
#include "app/support_chat/chat_constants.h"

namespace kestro::support_chat {

ChatIdentity chatIdentityFor(const account::UserModel* model) {
    const QString device = core::deviceId.get();
    const account::UserAccount* user = model && model->user() ? &*model->user() : nullptr;
    ChatIdentity identity;
    // The uid and the token fall back separately, so a user with a uid but an empty token is sent
    // with the uid and the device id as token.
    identity.externalId = user && user->uid && !user->uid->isEmpty() ? *user->uid : device;
    identity.appToken = user && !user->token.isEmpty() ? user->token : device;
    if (model && model->isLoggedInAndValid()) {
        identity.loginState = ParloLoginState::LoggedIn;
    } else {
        // A record that is held but not logged in and valid makes a guest.
        identity.loginState = user ? ParloLoginState::Guest : ParloLoginState::LoggedOut;
    }
    identity.name = user ? user->name.value_or(QString()) : QString();
    identity.email = user ? user->email.value_or(QString()) : QString();
    identity.device = device;
    identity.platform = kChatPlatform;
    identity.brand = core::distributionSource();
    return identity;
}

}  // namespace kestro::support_chat
