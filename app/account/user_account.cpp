#include "app/account/user_account.h"

namespace kestro::account {

UserAccount userAccountFromJson(const core::Json&) {
    return {};
}

core::Json userAccountToJson(const UserAccount&) {
    return core::Json::object();
}

UserAccount userAccountFromReply(const core::Json&) {
    return {};
}

}  // namespace kestro::account
