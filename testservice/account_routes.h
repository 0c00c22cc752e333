#pragma once

#include "app/service/request_signature.h"

#include <memory>

namespace kestro::testservice {

class AccountStore;
class HttpServer;
class LegacyDispatch;

// The account endpoints on both path families, answered from `accounts`:
//   POST /api/v3/user/signin, cmd=signin          sign-in by password or confirmed QR token
//   POST /api/v3/user/check-device-limit, cmd=catuser
//                                                 "invalid link" with the devices at the limit
//   POST /api/v3/user/get, cmd=status             the status of the sign-in that holds "token"
//   POST /api/v3/user/token/delete, /api/app/user/token/delete (POST or GET)
//                                                 ends the sign-in "tid" of the caller's account
//   POST /api/v3/user/signup, cmd=signup_verify   a new account, with the last register code
//   POST /api/v3/user/change, cmd=change          a new password, with the last reset code
//   POST /api/v3/send_verification/signup, GET /light/email/verifywithapp/v2
//   POST /api/v3/send_verification/password_reset, GET /light/email/verifywithappchange/v2
//                                                 a verification code (readable by tests)
//   POST /api/v3/username/suggestion              proposed user names
//   POST /api/v3/users/contact/verify/send        a code for a new contact (readable by tests)
//   POST /api/v3/users/contact/verify/confirm     the new contact with its code
//   POST /api/v3/users/password/reset             a new password for the caller's account
//   POST /api/v3/users/contact/get                the user names of the caller's device
//   POST /api/v3/user/delete, /api/app/user/delete (POST or GET)
//                                                 removes the caller's account
// An endpoint with a fault set waits, answers with its HTTP status, or refuses with its
// reason. A request whose signature does not match is refused with 403.
void addAccountRoutes(HttpServer& server, LegacyDispatch& legacy,
                      std::shared_ptr<AccountStore> accounts, service::SigningValues signing);

}  // namespace kestro::testservice
