/*
 * Ends the session on this device, either on request through logout or with a dialog first through
 * forceLogout. logout copies what it still needs out of the model, clears the model, and then
 * works through the stored user, the tunnel, the plans and the server's token. A failing step is
 * logged and does not stop the ones after it. Coroutines that outlive a wait hold the model
 * through a QPointer and test it before use, since it may be destroyed meanwhile. The flag
 * forcedLogoutRunning covers the whole forced sequence, so a second call during it starts nothing.
 */
#include "app/account/account_hooks.h"
#include "app/account/account_timings.h"
#include "app/account/constants.h"
#include "app/account/device_removal.h"
#include "app/account/forced_logout.h"
#include "app/account/user_model.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/service/api_client.h"
#include "app/service/api_result.h"
#include "app/service/host_state.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/theme_images.h"

#include <QPointer>

namespace kestro::account {

namespace {

using core::Json;

const core::Logger signOutLog("SignOut");

const QString kStoredUserEntry = QStringLiteral("user");

// Runs one step of the sign-out; a failing step is logged and the next one still runs.
template <typename Step>
void runSignOutStep(const char* name, Step&& step) {
    // Catches only what the step throws while it is being called. Work that a step merely starts,
    // such as the tunnel going down, finishes later and outside this try.
    try {
        step();
    } catch (const std::exception& error) {
        signOutLog.warning(QStringLiteral("sign-out step %1 failed: %2")
                               .arg(QLatin1String(name), QString::fromUtf8(error.what())));
    } catch (...) {
        signOutLog.warning(QStringLiteral("sign-out step %1 failed").arg(QLatin1String(name)));
    }
}

// What an administrator leaves behind: the roles, and no sign-in or contact data.
UserAccount rolesOnlyRecord(const UserAccount& admin) {
    // Built anew from a single key instead of by erasing fields, so a field added to the record
    // later is not kept by accident.
    Json roles = Json::array();
    for (const QString& role : admin.roles) roles.push_back(core::toStd(role));
    return userAccountFromJson(Json{{"roles", std::move(roles)}});
}

QCoro::Task<> storeSignedOutState(QPointer<UserModel> model, std::optional<UserAccount> kept) {
    try {
        // Without kept the entry is deleted; with it the administrator's entry is overwritten by
        // the roles. Exceptions end in this function, so logout can await it and carry on.
        if (!kept) {
            auto removal = core::secureStoreDelete(kStoredUserEntry);
            co_await removal;
        } else if (model) {
            auto save = model->saveUser(*kept);
            const bool saved = co_await save;
            if (!saved) signOutLog.warning(QStringLiteral("the administrator roles were not kept"));
        }
    } catch (...) {
        signOutLog.warning(QStringLiteral("the stored user was not cleared"));
    }
}

// Ends this device's sign-in on the server. Sent even while another user-status request
// runs: the user has already gone on this side.
QCoro::Task<> endServerSignIn(QPointer<UserModel> model, QString token, QString tokenId) {
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    if (!client) co_return;
    std::optional<service::ApiException> failure;
    // Either kind of failure becomes one ApiException, so the log line and handleUserApiError
    // below serve both. Success has already left through co_return.
    try {
        auto removal = deleteDeviceToken(*client, token, tokenId);
        co_await removal;
        co_return;
    } catch (const service::ApiException& error) {
        failure = error;
    } catch (...) {
        failure = service::ApiException(std::nullopt, QString(), std::nullopt);
    }
    signOutLog.warning(
        QStringLiteral("the server did not end the sign-in: %1").arg(failure->message()));
    if (model) handleUserApiError(*model, *failure);
}

// A sign-out made offline: the server is told once a host has been found, as long as the
// API client of that time is still the one in use. A refusal then is only logged: whoever is
// signed in by then is not the user who left.
QCoro::Task<> endServerSignInOnceReachable(QString token, QString tokenId) {
    // Held weakly so that a long wait offline does not keep a replaced client alive. Once that
    // client is gone, the token is no longer reported.
    std::weak_ptr<service::ApiClient> used = core::services().share<service::ApiClient>();
    const auto recheck = accountTimings().offlineSignOutRecheck;
    // There is no limit on the number of rounds: the loop ends when a host is found or the client
    // has expired.
    while (!service::validHost()) {
        auto pause = core::sleepFor(recheck);
        co_await pause;
        if (used.expired()) co_return;
    }
    // The client is tested again because the loop may not have run at all. The strong pointer then
    // keeps it alive during the request.
    auto client = used.lock();
    if (!client) co_return;
    try {
        auto removal = deleteDeviceToken(*client, token, tokenId);
        co_await removal;
    } catch (const service::ApiException& error) {
        signOutLog.warning(
            QStringLiteral("the server did not end the sign-in: %1").arg(error.message()));
    } catch (...) {
        signOutLog.warning(QStringLiteral("the server did not end the sign-in"));
    }
}

// An empty argument means no disconnect was started. A result of false is only logged, so a stuck
// tunnel cannot hold up the sign-out for good.
QCoro::Task<> waitForDisconnect(std::optional<QCoro::Task<bool>> disconnecting) {
    if (!disconnecting) co_return;
    const bool done = co_await *disconnecting;
    if (!done) signOutLog.warning(QStringLiteral("the tunnel did not go down in time"));
}

// Clears the forced sign-out flag whichever way the sequence ends.
class ForcedLogoutFlag {
public:
    // Does not set the flag: forceLogout has done that before the coroutine starts. This object
    // only guarantees the clearing, on an early co_return or an exception too.
    explicit ForcedLogoutFlag(QPointer<UserModel> model) : model_(std::move(model)) {}
    ~ForcedLogoutFlag() {
        if (model_) model_->forcedLogoutRunning = false;
    }
    // A copy would clear the flag when it is destroyed, while the sequence is still running.
    ForcedLogoutFlag(const ForcedLogoutFlag&) = delete;
    ForcedLogoutFlag& operator=(const ForcedLogoutFlag&) = delete;

private:
    QPointer<UserModel> model_;
};

void goHomeAfterForcedLogout() {
    auto* router = core::AppRouter::current();
    if (!router) return;
    if (router->currentRouteName() == QLatin1String("home")) {
        if (auto* shell = router->shellNavigator()) shell->popToFirst();
    } else {
        // Not awaited, so the root navigator below is popped without waiting for the new route to
        // finish opening.
        core::spawnGuarded(
            core::openRoute(QStringLiteral("home"), router->contextWidget(), {.replace = true}));
    }
    router->rootNavigator().popToFirst();
}

QCoro::Task<> runForcedLogout(QPointer<UserModel> model, QPointer<QWidget> context) {
    // Must stand before the first wait and the first co_return. Otherwise an early exit would
    // leave the flag set and forceLogout would start nothing from then on.
    ForcedLogoutFlag flag(model);
    // A zero pause goes back to the event loop, so the caller of forceLogout finishes its own
    // event before the dialog opens.
    auto afterThisEvent = core::sleepFor(std::chrono::milliseconds(0));
    co_await afterThisEvent;
    auto* router = core::AppRouter::current();
    if (!model || !context || !router) co_return;
    auto shown = ui_kit::showAppDialog(router->rootNavigator(), signedOutDialog());
    const std::optional<bool> closed = co_await shown;
    // The way the dialog was closed makes no difference: the sign-out follows in any case.
    Q_UNUSED(closed);
    if (!model) co_return;
    // With keepServerToken no removal request is sent; only this device's side is cleared.
    auto signOut = logout(*model, {.keepServerToken = true});
    co_await signOut;
    auto pause = core::sleepFor(accountTimings().forcedLogoutPause);
    co_await pause;
    if (model) goHomeAfterForcedLogout();
}

}  // namespace

QCoro::Task<> logout(UserModel& model, LogoutOptions options) {
    // Signed out here at once, with or without a server to tell.
    const bool online = service::validHost();
    // After the first wait only self may be used, not the reference, because the model can be
    // destroyed while logout is suspended.
    QPointer<UserModel> self(&model);
    QString token;
    QString tokenId;
    std::optional<UserAccount> kept;
    // Token, id and roles have to be read before setUser clears the record. If data "token" is not
    // a map, tokenId stays empty and the server is not told.
    if (const auto& user = model.user()) {
        token = user->token;
        const auto signIn = user->data.is_object() ? user->data.find("token") : user->data.end();
        if (user->data.is_object() && signIn != user->data.end() && signIn->is_object()) {
            tokenId = core::jsonString(*signIn, "id");
        }
        if (model.userHasRole(QStringLiteral("admin"))) kept = rolesOnlyRecord(*user);
    }
    // Done before any wait, so the rest of the program sees the user as gone while the slower
    // steps run.
    model.setUser(std::nullopt);
    runSignOutStep("chat token", [] { accountHooks().clearChatToken(); });

    auto store = storeSignedOutState(self, kept);
    co_await store;

    std::optional<QCoro::Task<bool>> disconnecting;
    runSignOutStep("tunnel", [&disconnecting] {
        // Only started here. The wait comes near the end, so the plans and the server request do
        // not queue behind the tunnel, and the timeout bounds it.
        if (accountHooks().vpnConnected()) {
            disconnecting =
                core::withTimeout(accountHooks().disconnectVpn(), accountTimings().disconnect);
        }
    });
    runSignOutStep("plans", [] {
        if (core::AppRouter::current()) accountHooks().resetPlans();
    });
    if (!options.keepServerToken && !tokenId.isEmpty()) {
        runSignOutStep("server sign-in", [&] {
            // Uses the host state taken when logout began, before the waits. Both tasks are
            // spawned with copies of the texts, so a slow or unreachable server does not delay the
            // end of the sign-out.
            if (online) {
                core::spawnGuarded(endServerSignIn(self, token, tokenId));
            } else {
                core::spawnGuarded(endServerSignInOnceReachable(token, tokenId));
            }
        });
    }
    auto disconnected = waitForDisconnect(std::move(disconnecting));
    co_await disconnected;
    // Runs before the listeners are told. The model is tested again afterwards, as the callback or
    // an earlier wait may have ended it.
    runSignOutStep("done", [&options] {
        if (options.onDone) options.onDone();
    });
    if (self) self->notifyListeners();
}

ui_kit::AppDialogOptions signedOutDialog() {
    const auto& translator = core::Translator::instance();
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::themedErrorImage();
    options.title = translator.translate(QStringLiteral("device_logged_out_title"));
    options.titleColor = QColor::fromRgba(kAccountErrorRed);
    options.message = translator.translate(QStringLiteral("device_logged_out_msg"));
    return options;
}

// False means there was no valid sign-in to end. True means a sequence has been started or that a
// forced sign-out or a deletion is already running.
bool forceLogout(UserModel& model, QWidget* context) {
    if (!model.isLoggedInAndValid()) return false;
    if (model.forcedLogoutRunning || model.deletionRunning) return true;
    // Set before the spawn, so a second call within the same event already finds it.
    model.forcedLogoutRunning = true;
    core::spawnGuarded(runForcedLogout(QPointer<UserModel>(&model), QPointer<QWidget>(context)));
    return true;
}

}  // namespace kestro::account
