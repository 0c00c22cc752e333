/*
 * Runs the guest trial from the offer to a usable account. `offerGuestMode` gathers the facts,
 * `guestOfferFor` picks the prompt, and the choice "guest" leads to `startGuestMode`, whose
 * request ends in `onGuestAccountReady` or `guestModeError`. The flows share the home screen's
 * `guestGuard()` slot, which marks a running request and holds its loading dialog. The home screen
 * can vanish during a wait, so code that needs `home` afterwards first checks a `QPointer` to its
 * context widget.
 */
#include "app/account/pages/guest_mode.h"

#include "app/account/pages/account_prompt.h"
#include "app/account/pages/guest_dialogs.h"
#include "app/account/user_model.h"
#include "app/connection/auto_select.h"
#include "app/connection/node_controller.h"
#include "app/connection/node_list.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/app_log.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/launch_engagement.h"
#include "app/service/api_result.h"
#include "app/ui_kit/dialog_overlay.h"
#include "app/ui_kit/loading_guard.h"

#include <QPointer>
#include <QWidget>

namespace kestro::account {

namespace {

using core::Json;

const core::Logger guestModeLog("GuestMode");
const QString kGuestPreference = QStringLiteral("guest");
const QString kFreeNodeType = QStringLiteral("free");

// Reads the current configuration on every call, so asking again after a fetch can give a
// different answer.
bool guestSwitchOn(const char* key) {
    return core::isTruthyConfigValue(core::RemoteConfig::current().value(key));
}

// Without a ready store, or with nothing stored, the device counts as one that had no guest
// account, so the trial may be offered again.
bool deviceHadGuest() {
    const auto* store = core::readyPreferenceStore();
    return store && store->getPreferenceBool(kGuestPreference).value_or(false);
}

// A missing store or a failed write does not stop the guest flow; a failed write is only logged.
QCoro::Task<> markDeviceHadGuest() {
    auto* store = core::readyPreferenceStore();
    if (!store) co_return;
    auto write = store->setPreferenceBool(kGuestPreference, true);
    const bool written = co_await write;
    if (!written) guestModeLog.warning(QStringLiteral("the preference guest was not written"));
}

void logGuestEvent(Json parameters) {
    auto& registry = core::services();
    // The event is dropped, not queued, when analytics is not ready yet.
    if (!registry.isReadyNow<core::AnalyticsService>()) return;
    registry.find<core::AnalyticsService>()->logAnalyticsEvent(QStringLiteral("guest_mode"),
                                                               std::move(parameters));
}

core::Navigator* guestNavigator() {
    auto* router = core::AppRouter::current();
    return router ? &router->rootNavigator() : nullptr;
}

// Takes the guard by value: this coroutine's copy keeps it alive while the loading dialog that
// refers to it is shown, even if the home screen's slot is reset meanwhile.
QCoro::Task<> showGuestLoading(std::shared_ptr<ui_kit::LoadingGuard> guard) {
    auto* navigator = guestNavigator();
    if (!navigator) co_return;
    auto shown = ui_kit::showLoading(*guard, *navigator);
    const std::optional<bool> pressed = co_await shown;
    Q_UNUSED(pressed);
}

// Shows `dialog` on the root navigator and gives its result; none without a navigator.
QCoro::Task<std::optional<QVariant>> presentGuestDialog(
    QWidget* dialog, ui_kit::DialogPresentation presentation = {}) {
    auto* navigator = guestNavigator();
    if (!navigator) {
        // The callers pass a new dialog without a parent. With no navigator to take it over, it
        // has to be deleted here or it would leak.
        delete dialog;
        co_return std::nullopt;
    }
    auto shown = ui_kit::DialogOverlay::present(*navigator, dialog, presentation);
    const std::optional<QVariant> result = co_await shown;
    co_return result;
}

// A dialog whose only choices are register and sign in, handed on as the account prompt's.
QCoro::Task<> runGuestAccountChoice(QWidget* dialog, QPointer<QWidget> context) {
    auto shown = presentGuestDialog(dialog);
    const std::optional<QVariant> result = co_await shown;
    // The dialog may have been open for long. `context` reads as null if its widget was destroyed
    // in that time, where a raw pointer would dangle.
    auto handled = onAccountPromptResult(result, context.data(), false);
    co_await handled;
}

QCoro::Task<> showGuestNotice(QWidget* dialog) {
    auto shown = presentGuestDialog(dialog);
    const std::optional<QVariant> result = co_await shown;
    Q_UNUSED(result);
}

// Hides the dialog before the slot is emptied, because the guard is reached through the slot.
// Calling it with an empty slot does nothing.
void endGuestRequest(GuestFlowHome* home) {
    auto& slot = home->guestGuard();
    if (slot) ui_kit::hideLoading(*slot);
    slot.reset();
}

QCoro::Task<> refreshNodesForGuest(QPointer<connection::NodeController> nodes, GuestFlowHome* home,
                                   QPointer<QWidget> alive) {
    if (!nodes) co_return;
    auto refresh = connection::refreshNodeList(*nodes, true);
    co_await refresh;
    // Refreshing takes time, and `home` is dereferenced by the next step, so the context is
    // checked between the two. The refresh has to come first because the choice is made from the
    // node list.
    if (!alive) co_return;
    auto picking = pickFreeCountryForGuest(home);
    co_await picking;
}

}  // namespace

GuestOffer guestOfferFor(const GuestOfferFacts& facts) {
    // The trial needs the status switch, and a device that already had a guest also needs the
    // repeat switch. With `statusOn` and `hadGuest` true and `repeatOn` false this test fails; an
    // invalid record then gives `GuestStatus`, but with `connectAfter` set it gives
    // `AccountRequired`.
    if (facts.statusOn && (!facts.hadGuest || facts.repeatOn)) return GuestOffer::Welcome;
    if (facts.repeatOn || facts.connectAfter) return GuestOffer::AccountRequired;
    return facts.invalidRecord ? GuestOffer::GuestStatus : GuestOffer::AccountRequired;
}

GuestErrorText guestErrorTextFor(const QString& message) {
    // Reasons are compared whole and case-sensitively. "invalid request" gives the limit text
    // without marking the device, "over limit guest" gives the same text and marks it, and an
    // unlisted message is returned unchanged.
    const auto& translator = core::Translator::instance();
    static const QStringList offReasons = {QStringLiteral("not connect redis"),
                                           QStringLiteral("not found pid"),
                                           QStringLiteral("record not found")};
    static const QStringList limitReasons = {QStringLiteral("invalid client ip"),
                                             QStringLiteral("invalid request")};
    if (offReasons.contains(message)) {
        return {translator.translate(QStringLiteral("guest_mode_off_msg")), false};
    }
    if (limitReasons.contains(message)) {
        return {translator.translate(QStringLiteral("guest_mode_limit_reached")), false};
    }
    if (message == QLatin1String("over limit guest")) {
        return {translator.translate(QStringLiteral("guest_mode_limit_reached")), true};
    }
    return {message, false};
}

QCoro::Task<> offerGuestMode(GuestFlowHome* home, bool connectAfter) {
    QPointer<QWidget> alive(home->context());
    bool statusOn = guestSwitchOn("guest_mode_status");
    // A fetch is made only when the held configuration says guest mode is on. It can therefore
    // withdraw the offer before it is shown, but a held "off" is accepted without asking.
    if (statusOn) {
        auto guard = std::make_shared<ui_kit::LoadingGuard>();
        core::spawnGuarded(showGuestLoading(guard));
        auto fetch = core::fetchRemoteConfig({});
        const std::optional<core::Error> failed = co_await fetch;
        Q_UNUSED(failed);  // the values held now decide
        ui_kit::hideLoading(*guard);
        // Read again because the fetch may have changed it; if the fetch failed, the value held
        // before still counts.
        statusOn = guestSwitchOn("guest_mode_status");
    }
    const bool repeatOn = guestSwitchOn("guest_mode_repeat_status");
    const bool hadGuest = deviceHadGuest();
    // The lines above do not touch `home`, which may have gone during the fetch. `alive` is tested
    // first so that `mounted()` is not called on a destroyed object.
    if (!alive || !home->mounted()) co_return;
    const auto* model = home->userModel();
    // No user at all is not an invalid record: a record must be held and fail the sign-in check.
    const bool invalidRecord = model && model->user() && !model->isLoggedInAndValid();
    switch (guestOfferFor({statusOn, hadGuest, repeatOn, connectAfter, invalidRecord})) {
        case GuestOffer::Welcome: {
            auto shown = presentGuestDialog(new GuestWelcomePanel);
            const std::optional<QVariant> choice = co_await shown;
            if (!alive) co_return;
            if (choice && choice->toString() == QLatin1String("guest")) {
                auto starting = startGuestMode(home, connectAfter);
                co_await starting;
                co_return;
            }
            // Every other outcome goes to the account prompt's handler, including an empty result
            // when the panel was closed without a choice.
            auto handled = onAccountPromptResult(choice, alive.data(), false);
            co_await handled;
            co_return;
        }
        case GuestOffer::GuestStatus: {
            auto prompt = showGuestStatusPrompt(home);
            co_await prompt;
            co_return;
        }
        case GuestOffer::AccountRequired: {
            auto prompt = showAccountRequired(alive.data());
            co_await prompt;
            co_return;
        }
    }
}

QCoro::Task<> showGuestStatusPrompt(GuestFlowHome* home) {
    auto choice = runGuestAccountChoice(new GuestStatusDialog, QPointer<QWidget>(home->context()));
    co_await choice;
}

QCoro::Task<> startGuestMode(GuestFlowHome* home, bool connectAfter) {
    // Spawned, not awaited, so the guest request does not wait for the ad.
    core::spawnGuarded(engagement::showInterstitialAd(QStringLiteral("guest")));
    QPointer<QWidget> alive(home->context());
    if (!alive || !home->mounted()) co_return;
    auto& slot = home->guestGuard();
    // An open guard in the slot means a request is under way, so a second call ends here. A closed
    // guard does not block, so a new request can start and put its own guard in the slot.
    if (slot && !slot->closed()) co_return;
    // Checked before the slot is filled, so the early return leaves no request marked as running.
    if (!guestSwitchOn("guest_mode_status")) {
        auto notice = showGuestNotice(new GuestModeOffDialog);
        co_await notice;
        co_return;
    }
    auto guard = std::make_shared<ui_kit::LoadingGuard>();
    // The slot is filled before the request begins, so a call arriving during the wait finds it.
    slot = guard;
    core::spawnGuarded(showGuestLoading(guard));

    QPointer<UserModel> model(home->userModel());
    std::optional<service::ApiException> failure;
    bool arrived = false;
    if (model) {
        // The callbacks write to locals of this coroutine by reference. Awaiting the request keeps
        // those locals alive until it finishes.
        auto request = model->requestGuestAccount(
            [&failure](const service::ApiException& error) { failure = error; },
            [&arrived](const UserAccount&) { arrived = true; });
        co_await request;
    }
    // `home` must not be used here any more, so the loading dialog is closed through the local
    // guard instead of the slot.
    if (!alive) {
        ui_kit::hideLoading(*guard);
        co_return;
    }
    if (arrived) {
        auto ready = onGuestAccountReady(home, connectAfter);
        co_await ready;
    } else if (failure) {
        auto failed = guestModeError(home, *failure);
        co_await failed;
    } else {
        // Ended without an answer for this flow (the forced sign-out took the failure).
        if (home->guestGuard() == guard) endGuestRequest(home);
        ui_kit::hideLoading(*guard);
    }
}

QCoro::Task<> guestModeError(GuestFlowHome* home, service::ApiException error) {
    // The loading dialog goes first, and the free slot lets the user try again from the dialogs
    // that follow.
    endGuestRequest(home);
    const QString message = error.message();
    const GuestErrorText shown = guestErrorTextFor(message);
    // Once the mark is stored, `guestOfferFor` no longer returns `Welcome` for this device while
    // the repeat switch is off.
    if (shown.marksGuest) core::spawnGuarded(markDeviceHadGuest());
    // Spawned, so the event below is logged at once instead of after the user has answered the
    // dialog.
    core::spawnGuarded(runGuestAccountChoice(new GuestFailedDialog(shown.text),
                                             QPointer<QWidget>(home->context())));
    // Logs the message as received, not the translated text, so the reasons stay distinguishable:
    // several of them share one text. The value is 0 for a failure and 1 for an arrived account.
    logGuestEvent(Json{{"value", 0}, {"type", core::toStd(message)}});
    co_return;
}

QCoro::Task<> onGuestAccountReady(GuestFlowHome* home, bool connectAfter) {
    QPointer<QWidget> alive(home->context());
    auto choosing = refreshNodesForGuest(
        QPointer<connection::NodeController>(home->nodeController()), home, alive);
    core::spawnGuarded(markDeviceHadGuest());
    // Connecting needs a node, so this path waits for the list and the choice with the loading
    // dialog still up. Otherwise both go on in the background and the success dialog appears
    // without delay.
    if (connectAfter) {
        co_await choosing;
    } else {
        core::spawnGuarded(std::move(choosing));
    }
    if (!alive) co_return;
    endGuestRequest(home);
    if (home->mounted()) {
        if (connectAfter) {
            auto toggling = home->connectForGuest();
            // Logged before the wait, so the event reports the arrived account whatever becomes of
            // the connection.
            logGuestEvent(Json{{"value", 1}});
            co_await toggling;
            co_return;
        }
        core::spawnGuarded(showGuestNotice(new GuestSuccessDialog));
    }
    // Also reached when the home screen is alive but not mounted: the account is counted although
    // no dialog is shown.
    logGuestEvent(Json{{"value", 1}});
}

QCoro::Task<> pickFreeCountryForGuest(GuestFlowHome* home) {
    QPointer<connection::NodeController> nodes(home->nodeController());
    if (!nodes) co_return;
    // A node already selected, or a choice in progress, takes precedence and is left alone.
    if ((nodes->selection && nodes->selection->selected) || nodes->autoSelecting) co_return;
    const connection::RegionNodes* free = connection::regionsOf(nodes->enabledNodes, kFreeNodeType);
    // There may be no "free" group, or one without countries. Both must be excluded before
    // `front()`, which is undefined on an empty container.
    if (!free || free->empty()) co_return;
    const auto& [country, list] = free->front();
    auto choice =
        connection::autoSelectNode(*nodes, kFreeNodeType, country, list, home->context(), true);
    co_await choice;
}

}  // namespace kestro::account
