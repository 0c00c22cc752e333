/*
 * Binds the URL paths and legacy commands of the account service to methods of AccountStore.
 * Requests pass through accountHandler, which checks the signature, applies a fault if one is set
 * for the endpoint, and otherwise calls the store and wraps its answer in "data". Small local
 * helpers register one handler under several paths or methods, so the REST and legacy forms of an
 * endpoint share the same code, store and fault. addAccountRoutes does the registering; the
 * handlers keep the store alive through their shared pointer.
 */
#include "testservice/account_routes.h"

#include "testservice/account_store.h"
#include "testservice/http_server.h"
#include "testservice/legacy_dispatch.h"
#include "testservice/request_params.h"

#include <functional>

namespace kestro::testservice {

namespace {

using core::Json;
using AccountCall = std::function<Json(AccountStore&, const Json& params)>;

// The delay is carried in the answer and not waited for here, so a store call made for it has
// already taken effect when the delay begins.
HttpAnswer jsonAnswer(int status, const Json& value, std::chrono::milliseconds delay = {}) {
    return HttpAnswer{status, core::dumpJson(value).toUtf8(), {}, delay};
}

// Runs one endpoint: the signature check, then its fault when one is set, else its answer.
HttpHandler accountHandler(std::shared_ptr<AccountStore> accounts, service::SigningValues signing,
                           QString endpoint, AccountCall call) {
    // The handler owns copies of all it needs, because it runs long after addAccountRoutes has
    // returned.
    return [accounts = std::move(accounts), signing = std::move(signing),
            endpoint = std::move(endpoint), call = std::move(call)](const HttpRequest& request) {
        // No parameters means the signature did not match. This comes first, so a badly signed
        // request gets 403 at once, even on an endpoint with a fault or a delay.
        const auto params = signedRequestParams(request, signing);
        if (!params) return jsonAnswer(403, Json{{"code", 403}, {"reason", "bad sign"}});
        // Looked up on every request, so a fault set or removed while the server runs counts from
        // the next request on.
        const auto fault = accounts->fault(endpoint);
        const std::chrono::milliseconds delay = fault ? fault->delay : std::chrono::milliseconds();
        // The HTTP status wins over a reason when a fault has both. In either case the store is
        // not called and its data stays as it was.
        if (fault && fault->httpStatus) {
            return jsonAnswer(fault->httpStatus, Json{{"message", "refused by the test service"}},
                              delay);
        }
        // A refusal by reason still travels as HTTP 200, with the failure inside "data", the same
        // shape the store's own refusals have.
        if (fault && !fault->reason.isEmpty()) {
            Json answer = refusal(fault->reason);
            // The store's own answers to an unknown token carry uid "0" as well, so a fault with
            // this reason looks like the real case.
            if (fault->reason == QLatin1String("invalid token")) answer["user"] = {{"uid", "0"}};
            return jsonAnswer(200, Json{{"data", answer}}, delay);
        }
        // A fault with neither status nor reason ends up here: the real answer, just later.
        return jsonAnswer(200, Json{{"data", call(*accounts, *params)}}, delay);
    };
}

// Gives an empty id when the parameters are not an object or, through jsonString, hold no usable
// "device".
QString callerDevice(const Json& params) {
    return params.is_object() ? core::jsonString(params, "device") : QString();
}

}  // namespace

void addAccountRoutes(HttpServer& server, LegacyDispatch& legacy,
                      std::shared_ptr<AccountStore> accounts, service::SigningValues signing) {
    // Captures by reference, which holds because the lambda is used during this call alone. What
    // the handlers keep is copied by accountHandler.
    const auto both = [&](const char* restPath, const char* command, const QString& endpoint,
                          AccountCall call) {
        // One handler serves both registrations, so a fault set for the endpoint hits the REST
        // path and the legacy command alike.
        const HttpHandler handler = accountHandler(accounts, signing, endpoint, std::move(call));
        server.route("POST", QLatin1String(restPath), handler);
        legacy.add(QLatin1String(command), handler);
    };
    both("/api/v3/user/signin", "signin", account_endpoint::kSignIn,
         [](AccountStore& store, const Json& params) {
             return store.signIn(params, callerDevice(params));
         });
    both("/api/v3/user/check-device-limit", "catuser", account_endpoint::kDeviceLimit,
         [](AccountStore& store, const Json& params) {
             return store.checkDeviceLimit(params, callerDevice(params));
         });
    // The QR sign-in: one path for every kind of host.
    const auto qr = [&](const char* path, const QString& endpoint, AccountCall call) {
        // Answers POST and GET on the same path, unlike the sign-in above, which pairs a REST path
        // with a legacy command.
        const HttpHandler handler = accountHandler(accounts, signing, endpoint, std::move(call));
        server.route("POST", QLatin1String(path), handler);
        server.route("GET", QLatin1String(path), handler);
    };
    qr("/api/v3/user/qr/generate", account_endpoint::kQrGenerate,
       [](AccountStore& store, const Json& params) {
           return store.generateQrToken(params, callerDevice(params));
       });
    qr("/api/v3/user/qr/status", account_endpoint::kQrStatus,
       [](AccountStore& store, const Json& params) {
           return store.qrStatus(params, callerDevice(params));
       });
    qr("/api/v3/user/qr/login-request", account_endpoint::kQrLoginRequest,
       [](AccountStore& store, const Json& params) {
           return store.qrLoginRequest(params, callerDevice(params));
       });
    // The confirming side is known by its token, so no device id is passed, in contrast to the
    // other three QR calls.
    qr("/api/v3/user/qr/confirm", account_endpoint::kQrConfirm,
       [](AccountStore& store, const Json& params) { return store.confirmQrToken(params); });
    both("/api/v3/user/get", "status", account_endpoint::kStatus,
         [](AccountStore& store, const Json& params) { return store.userStatus(params); });

    both("/api/v3/user/signup", "signup_verify", account_endpoint::kSignUp,
         [](AccountStore& store, const Json& params) { return store.signUp(params); });
    both("/api/v3/user/change", "change", account_endpoint::kChange,
         [](AccountStore& store, const Json& params) { return store.changePassword(params); });

    // The code requests: REST posts, and the legacy servers' own paths (query pairs).
    const auto codeRoutes = [&](const char* restPath, const char* legacyPath,
                                const QString& purpose) {
        // Both purposes use the one kSendCode endpoint, so a fault set on it stops register and
        // reset codes together.
        const HttpHandler handler =
            accountHandler(accounts, signing, account_endpoint::kSendCode,
                           [purpose](AccountStore& store, const Json& params) {
                               // The purpose is fixed by the path and captured by value; the
                               // request itself cannot choose it.
                               return store.sendCode(purpose, params);
                           });
        server.route("POST", QLatin1String(restPath), handler);
        server.route("GET", QLatin1String(legacyPath), handler);
        server.route("POST", QLatin1String(legacyPath), handler);
    };
    // "register" and "pass_set" are the words signUp and changePassword look their codes up by.
    // Changing one here alone would make each such code invalid.
    codeRoutes("/api/v3/send_verification/signup", "/light/email/verifywithapp/v2",
               QStringLiteral("register"));
    codeRoutes("/api/v3/send_verification/password_reset", "/light/email/verifywithappchange/v2",
               QStringLiteral("pass_set"));
    server.route("POST", QStringLiteral("/api/v3/username/suggestion"),
                 accountHandler(
                     accounts, signing, account_endpoint::kSuggestion,
                     [](AccountStore& store, const Json&) { return store.usernameSuggestions(); }));

    // For endpoints with a single REST path and no legacy form.
    const auto rest = [&](const char* path, const QString& endpoint, AccountCall call) {
        server.route("POST", QLatin1String(path),
                     accountHandler(accounts, signing, endpoint, std::move(call)));
    };
    rest("/api/v3/users/contact/verify/send", account_endpoint::kContactSend,
         [](AccountStore& store, const Json& params) { return store.sendContactCode(params); });
    rest("/api/v3/users/contact/verify/confirm", account_endpoint::kContactConfirm,
         [](AccountStore& store, const Json& params) { return store.confirmContact(params); });
    rest("/api/v3/users/password/reset", account_endpoint::kPasswordReset,
         [](AccountStore& store, const Json& params) { return store.resetPassword(params); });
    rest("/api/v3/users/contact/get", account_endpoint::kContactGet,
         [](AccountStore& store, const Json& params) {
             // The names are looked up by device alone, so this works for a caller that has no
             // sign-in.
             return store.usernamesOfDevice(callerDevice(params));
         });
    // One handler for three registrations: the REST path by POST, and the app path by POST and
    // GET.
    const HttpHandler removal = accountHandler(
        accounts, signing, account_endpoint::kUserDelete,
        [](AccountStore& store, const Json& params) { return store.deleteAccount(params); });
    server.route("POST", QStringLiteral("/api/v3/user/delete"), removal);
    server.route("POST", QStringLiteral("/api/app/user/delete"), removal);
    server.route("GET", QStringLiteral("/api/app/user/delete"), removal);

    // Ends one sign-in and leaves the account; the handler above removes the account itself.
    const HttpHandler deletion = accountHandler(
        accounts, signing, account_endpoint::kTokenDelete,
        [](AccountStore& store, const Json& params) { return store.deleteToken(params); });
    server.route("POST", QStringLiteral("/api/v3/user/token/delete"), deletion);
    server.route("POST", QStringLiteral("/api/app/user/token/delete"), deletion);
    server.route("GET", QStringLiteral("/api/app/user/token/delete"), deletion);
}

}  // namespace kestro::testservice
