#include "app/core/startup/reloads.h"

#include "app/account/user_model.h"
#include "app/connection/network_repair.h"
#include "app/connection/node_controller.h"
#include "app/connection/node_list.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/app_error.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/startup/app_root.h"
#include "app/core/startup/device_registration.h"
#include "app/core/startup/shared_models.h"
#include "app/membership/access_model.h"
#include "app/platform/connectivity.h"
#include "app/service/api_client.h"
#include "app/service/api_failure_handler.h"
#include "app/service/api_result.h"
#include "app/service/freshness_marks.h"
#include "app/service/host_discovery.h"
#include "app/service/host_state.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/dialog_overlay.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/loading_guard.h"
#include "app/ui_kit/material_icons.h"

#include <QPointer>

namespace kestro::core {

namespace {

const ContextValue<bool> reloadRunning{false};
const ContextValue<ReloadLimits> reloadLimitSlot{};

const QString kHostFetchReason = QStringLiteral("host_get");
const QString kResetReason = QStringLiteral("brain_reset");
constexpr QRgb kFailureRed = 0xFFF44336;

// One reload's options and what it started with, kept for its whole run.
struct ReloadRun {
    ReloadOptions options;
    QPointer<QWidget> context;
    QPointer<ui_kit::LoadingGuard> guard;

    [[nodiscard]] QString reason() const {
        return options.hostFetch ? kHostFetchReason : kResetReason;
    }
};

QString translated(const QString& key) { return Translator::instance().translate(key); }

// The translation of `key`, "" when it has none.
QString translatedOrEmpty(const QString& key) {
    return Translator::instance().translateOrEmpty(key);
}

// The root navigator's context: the widget it draws into, once a route stands on it.
QWidget* rootContext() {
    auto* router = AppRouter::current();
    if (!router || !router->rootNavigator().currentRoute()) return nullptr;
    return router->contextWidget();
}

void hide(const QPointer<ui_kit::LoadingGuard>& guard) {
    if (guard) ui_kit::hideLoading(*guard);
}

QCoro::Task<> showReloadDialog(ReloadRun run, bool success) {
    auto* router = AppRouter::current();
    if (!router) co_return;
    ui_kit::AppDialogOptions options;
    const QString reason = run.reason();
    if (success) {
        // The accent colour is what the theme draws its primary elements in.
        options.icon = ui_kit::MaterialIcons::label(ui_kit::icons::kCheckCircle, 60,
                                                    ui_kit::currentTheme().accentColor());
        options.title = translated(reason + QStringLiteral("_success_title"));
        options.message = translatedOrEmpty(reason + QStringLiteral("_success_msg"));
    } else {
        options.icon = ui_kit::currentTheme().errorImage(nullptr);
        options.title = translated(reason + QStringLiteral("_failed_title"));
        options.titleColor = QColor::fromRgba(kFailureRed);
        options.message = translatedOrEmpty(reason + QStringLiteral("_failed_msg"));
    }
    co_await ui_kit::showAppDialog(router->rootNavigator(), std::move(options));
}

// The consent a silent reload still asks for: once a screen is shown, after a short pause.
QCoro::Task<> askConsentAfterReload() {
    co_await sleepFor(reloadLimitSlot.get().consentDelay);
    auto* router = AppRouter::current();
    if (!router || !rootContext()) co_return;
    if (isPrivacyPolicyAgreed()) co_return;  // given meanwhile, at the first screen
    ui_kit::DialogPresentation presentation;
    presentation.barrierDismissible = false;
    presentation.backCloses = false;
    const auto answer = co_await ui_kit::DialogOverlay::present(
        router->rootNavigator(), new PrivacyConsentDialog, presentation);
    if (answer && answer->typeId() == QMetaType::Bool && answer->toBool()) {
        if (auto* store = readyPreferenceStore()) {
            co_await store->setPreferenceBool(kPrivacyPolicyAgreedKey, true);
        }
    }
}

QCoro::Task<> signOutQuietly(account::UserModel* user) {
    if (!user) co_return;
    auto signOut = account::logout(*user, {.keepServerToken = true});
    co_await signOut;
}

// Steps 1 to 12 of a claimed reload; the caller handles a failure.
QCoro::Task<> reloadHostData(const ReloadRun& run) {
    co_await removeReadyPreference(QStringLiteral("host"));
    const QString brandBefore = brandKey();
    const bool reset = !run.options.hostFetch;

    if (reset) {
        if (brandKey() != kDefaultBrandKey) setBrandKey(kDefaultBrandKey);  // the theme follows
        if (auto* vpn = connection::vpnController()) co_await connection::disconnectVpn(*vpn);
    }

    const SharedModels& models = sharedModels();
    auto& translator = Translator::instance();

    if (auto client = services().share<service::ApiClient>()) service::clearApiFreshness(*client);
    auto config = fetchRemoteConfig({});
    co_await config;

    if (brandKey() != brandBefore) {
        services().registerInstance(std::make_unique<SecureStoreOptions>(makeSecureStoreOptions()));
        co_await removeReadyPreference(QStringLiteral("app"));
    }

    std::vector<QCoro::Task<>> waitList;
    waitList.push_back(translator.loadTranslationsAndPosterBackgrounds());

    account::UserModel* user = models.user;
    co_await user->restoreStoredUser();
    if (user->isLoggedInAndValid()) {
        account::UserStatusOptions status;
        status.showErrors = false;
        status.onError = signOutWhenRefused(user);
        auto refresh = account::refreshUserStatus(*user, std::move(status));
        co_await refresh;
    }

    const bool hasPlanTime = user->remainingPlanTime() > std::chrono::milliseconds(0);
    spawnGuarded(connection::refreshNodeList(*models.nodes, hasPlanTime));
    if (user->isLoggedInAndValid()) {
        waitList.push_back(membership::loadMyPlans(user->user()->token, *models.access));
    }

    if (reset) {
        co_await removeReadyPreference(QStringLiteral("hideRouteModeTip"));
        co_await removeReadyPreference(QStringLiteral("hideDNSModeTip"));
    }

    co_await whenAll(std::move(waitList));
    hide(run.guard);

    if (reset) {
        if (auto* router = AppRouter::current(); router && router->shellNavigator()) {
            router->goNamed(QStringLiteral("home"));
            router->rootNavigator().popToFirst();
        }
    }

    const bool agreed = isPrivacyPolicyAgreed();
    if (!run.options.silent || !agreed) {
        QWidget* context = nullptr;
        for (int poll = 0; !context && poll < reloadLimitSlot.get().contextPolls; ++poll) {
            co_await sleepFor(reloadLimitSlot.get().contextPoll);
            context = rootContext();
        }
        if (!run.options.silent && context) spawnGuarded(showReloadDialog(run, true));
        if (!agreed) co_await askConsentAfterReload();
    }
}

// The claim callback of a reload's discovery run.
QCoro::Task<> reloadAfterHostChange(ReloadRun run) {
    std::exception_ptr failure;
    try {
        co_await reloadHostData(run);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    logDebug(QStringLiteral("reload failed: ") + describeException(failure).message);
    hide(run.guard);
    const bool reset = !run.options.hostFetch;
    if (!run.options.silent && (reset || !service::validHost()) && run.context) {
        spawnGuarded(showReloadDialog(run, false));
    }
}

QCoro::Task<> showLoadingOf(QPointer<ui_kit::LoadingGuard> guard) {
    auto* router = AppRouter::current();
    if (!guard || !router) co_return;
    co_await ui_kit::showLoading(*guard, router->rootNavigator());
}

struct HostFailureSummary {
    QStringList messages;
    bool transportErrorFound = false;
};

HostFailureSummary summarise(const std::vector<Json>& failures) {
    HostFailureSummary summary;
    for (const Json& failure : failures) {
        const Json error =
            failure.is_object() && failure.contains("error") ? failure["error"] : Json();
        QString message;
        if (error.is_object() && error.contains("message")) message = jsonText(error["message"]);
        if (!summary.messages.contains(message)) summary.messages.push_back(message);
        if (!summary.transportErrorFound && service::isRetryableTransportFailure(error)) {
            summary.transportErrorFound = true;
        }
    }
    return summary;
}

}  // namespace

std::function<void(const service::ApiException&)> signOutWhenRefused(account::UserModel* user,
                                                                     QString consoleLine) {
    return [user, consoleLine](const service::ApiException& error) {
        // A refusal carries its text in the message; when the handler hid the message, the
        // refusal stays in the reason.
        const bool refused = service::isSignOutMessage(error.message()) ||
                             service::isSignOutMessage(error.reason().value_or(QString()));
        if (!refused || !service::validHost()) return;
        spawnGuarded(signOutQuietly(user));
        if (!consoleLine.isEmpty()) logDebug(consoleLine);
    };
}

ReloadLimits& reloadLimits() { return reloadLimitSlot.ref(); }

bool reloadInProgress() { return reloadRunning.get(); }

QCoro::Task<> reloadAppState(ReloadOptions options) {
    if (reloadRunning.get()) co_return;
    QWidget* context = rootContext();
    if (!context) co_return;

    reloadRunning.set(true);
    auto* guard = new ui_kit::LoadingGuard(context);
    ReloadRun run{options, context, guard};
    if (!options.silent) spawnGuarded(showLoadingOf(guard));

    service::setValidHost(false);

    service::HostDiscovery::FailuresCallback onFailures;
    if (!options.silent) {
        onFailures = [extra = options.extraMessage](const std::vector<Json>& failures) {
            spawnGuarded(showHostFailureDialog(failures, {.extraMessage = extra}));
        };
    }
    std::function<QCoro::Task<>()> onClaim = [run] { return reloadAfterHostChange(run); };

    std::exception_ptr failure;
    try {
        auto discovery = service::HostDiscovery::current();
        auto running = discovery->discoverHosts(std::move(onClaim), std::move(onFailures));
        co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    reloadRunning.set(false);
    hide(run.guard);
    if (run.guard) run.guard->deleteLater();
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> showHostFailureDialog(std::vector<Json> failures, HostFailureOptions options) {
    if (failures.empty()) co_return;
    HostFailureSummary summary = summarise(failures);
    const bool repairOffered = summary.transportErrorFound && connection::proxyMethodAvailable();
    if (options.extraMessage && !options.extraMessage->isEmpty()) {
        summary.messages.push_back(*options.extraMessage);
    }

    if (options.waitForNetwork) {
        const bool online = co_await waitForNetwork();
        if (online) {
            co_await reloadAppState({.silent = true});
            co_await registerDevice();
            co_return;
        }
    }

    auto* router = AppRouter::current();
    QPointer<QWidget> context = rootContext();
    if (!router || !context) co_return;

    ui_kit::AppDialogOptions dialog;
    dialog.icon = ui_kit::currentTheme().errorImage(nullptr);
    dialog.title = translated(QStringLiteral("host_get_failed_title"));
    dialog.titleColor = QColor::fromRgba(kFailureRed);
    dialog.paragraphs = summary.messages;
    dialog.buttonLabel =
        repairOffered ? translated(QStringLiteral("repair_network"))
                      : Translator::instance().translateFirstOf(
                            {QStringLiteral("retry_hosts_check"), QStringLiteral("popup_dismiss")});
    dialog.showClose = true;
    const auto result = co_await ui_kit::showAppDialog(router->rootNavigator(), std::move(dialog));
    if (!repairOffered) co_return;
    auto repairing = onHostErrorRepair(result, context);
    co_await repairing;
}

QCoro::Task<> onHostErrorRepair(std::optional<bool> result, QPointer<QWidget> context) {
    if (result != true || !context) co_return;
    auto repairing = connection::repairNetwork(context.data(), true);
    const bool repaired = co_await repairing;
    ReloadOptions retry;
    if (!repaired)
        retry.extraMessage = translatedOrEmpty(QStringLiteral("repair_network_fail_msg"));
    auto reloading = reloadAppState(retry);
    co_await reloading;
}

bool hasNetworkConnection() {
    return !platform::connectivity().currentKinds().contains(QStringLiteral("none"));
}

QCoro::Task<bool> waitForNetwork() {
    const ReloadLimits bounds = reloadLimitSlot.get();
    for (int check = 0; check < bounds.networkChecks; ++check) {
        if (hasNetworkConnection()) co_return true;
        if (check + 1 < bounds.networkChecks) co_await sleepFor(bounds.networkCheckPause);
    }
    co_return false;
}

void startInitRetryTimer(QPointer<QTimer>& slot, QObject* owner) {
    if (slot) {
        slot->stop();
        slot->deleteLater();
        slot = nullptr;
    }
    if (service::validHost()) return;
    auto* timer = new QTimer(owner);
    timer->setInterval(reloadLimitSlot.get().retryPeriod);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        if (service::validHost()) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        spawnGuarded(reloadAppState({.silent = true}));
    });
    timer->start();
    slot = timer;
}

}  // namespace kestro::core
