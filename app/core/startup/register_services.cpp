#include "app/core/startup/register_services.h"

#include "app/connection/vpn_controller.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/app_error.h"
#include "app/core/base/app_log.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/remote_log_service.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/startup/background_workers.h"
#include "app/core/startup/startup_hooks.h"
#include "app/core/startup/startup_values.h"
#include "app/engagement/parental_lock_state.h"
#include "app/platform/app_directories.h"
#include "app/platform/package_info.h"
#include "app/service/api_client.h"
#include "app/support_chat/chat_services.h"
#include "app/ui_kit/pages/parental_lock_sync.h"

namespace kestro::core {

namespace {

struct SupportDirectory {
    bool resolved = false;
    QString path;
};
const ContextValue<SupportDirectory> supportDirectory{};

void resolveSupportDirectoryOnce() {
    auto& directory = supportDirectory.ref();
    if (directory.resolved) return;
    directory.path = platform::applicationSupportDirectory();
    directory.resolved = !directory.path.isEmpty();  // a failure is silent and tried again
}

// Writes "ir <tag>" once `kind` is ready; a failed wait escapes to the guarded zone.
QCoro::Task<> logWhenReady(ServiceKind kind, QString tag) {
    const auto ready = co_await services().whenReady(kind);
    if (!ready) throw AppError(QStringLiteral("%1 not ready: %2").arg(tag, ready.error().message));
    co_await logToFile(QStringLiteral("ir ") + tag);
}

void registerApiClient(ServiceRegistry& registry) {
    auto client = std::make_unique<service::ApiClient>();
    // The launch parameters that the remote configuration names ("req_append_clipboard_data")
    // go with every request; read anew each time.
    client->setExtraParamsSource([] {
        return service::extraRequestParams(
            RemoteConfig::current().text("req_append_clipboard_data"), launchParameters.get());
    });
    registry.registerInstance(std::move(client));
}

struct ReadinessTag {
    ServiceKind kind;
    const char* tag;
};

template <typename T>
using Made = QCoro::Task<Result<std::unique_ptr<T>>>;

// The lock state reconciles its flag with the encrypted copy once both are there.
QCoro::Task<> syncParentalLockWhenReady() {
    auto lockReady = services().whenReady<engagement::ParentalLockState>();
    const auto lock = co_await lockReady;
    if (!lock) co_return;
    auto storeReady = services().whenReady<SecureStoreOptions>();
    const auto store = co_await storeReady;
    if (!store) co_return;
    auto syncing =
        ui_kit::syncParentalLockFromSecureStore(engagement::ParentalLockState::current());
    co_await syncing;
}

// A second run in the same context keeps the store and reloads it.
QCoro::Task<> registerPreferenceStore(ServiceRegistry& registry) {
    if (registry.isRegistered<PreferenceStore>()) {
        startupStage.set(4.0);
        const auto ready = co_await registry.whenReady<PreferenceStore>();
        if (!ready)
            throw AppError(QStringLiteral("preferences not ready: %1").arg(ready.error().message));
        co_await logToFile(QStringLiteral("Ir:S"));
        startupStage.set(5.0);
        if (auto* store = registry.find<PreferenceStore>())
            co_await store->reloadPreferences(false);
        co_await logToFile(QStringLiteral("Irc:S"));
        startupStage.set(6.0);
        co_return;
    }
    registry.registerAsync<PreferenceStore>(
        [open = platformPreferencesOpener()]() -> Made<PreferenceStore> {
            co_return co_await PreferenceStore::create(open);
        },
        {},
        [](PreferenceStore& store) -> QCoro::Task<Result<void>> {
            co_await store.whenReady();
            co_return Result<void>{};
        });
    startupStage.set(3.0);
}

}  // namespace

QCoro::Task<> registerServices() {
    installServiceHooks();
    auto& registry = services();
    registry.setAllowReassignment(true);
    resolveSupportDirectoryOnce();

    startupStage.set(2.0);
    // A background run adds to the interface's log file instead of emptying it.
    setUpLogOutputs(supportDirectory.get().path, {}, !inBackgroundWorker());
    co_await logToFile(QStringLiteral("----------PROD LOGS----------"));
    logDebug(QStringLiteral("----------DEBUG LOGS----------"));
    co_await logToFile(QStringLiteral("SDpgc"));

    co_await registerPreferenceStore(registry);

    co_await logToFile(QStringLiteral("RSc"));
    startupStage.set(7.0);
    registry.registerAsync<platform::PackageInfo>([]() -> Made<platform::PackageInfo> {
        co_return std::make_unique<platform::PackageInfo>(co_await platform::readPackageInfo());
    });

    startupStage.set(7.1);
    registerApiClient(registry);
    support_chat::registerChatServices(registry);
    startupStage.set(7.2);
    registry.registerAsync<AnalyticsService>(
        []() -> Made<AnalyticsService> { co_return co_await AnalyticsService::create(); },
        dependsOn<platform::PackageInfo>());

    startupStage.set(7.3);
    // One controller for the life of the context: a second run keeps the tunnel state.
    if (!registry.isRegistered<connection::VpnController>()) {
        registry.registerWithDependencies<connection::VpnController>(
            []() -> Result<std::unique_ptr<connection::VpnController>> {
                auto controller = std::make_unique<connection::VpnController>();
                controller->attachIpLookup();
                return controller;
            },
            dependsOn<PreferenceStore>());
    }
    // One lock state for the life of the context, as for the controller.
    const bool newParentalLock = !registry.isRegistered<engagement::ParentalLockState>();
    if (newParentalLock) {
        registry.registerWithDependencies<engagement::ParentalLockState>(
            []() -> Result<std::unique_ptr<engagement::ParentalLockState>> {
                return std::make_unique<engagement::ParentalLockState>();
            },
            dependsOn<PreferenceStore>());
    }
    startupStage.set(8.0);
    registry.registerWithDependencies<SecureStoreOptions>(
        []() -> Result<std::unique_ptr<SecureStoreOptions>> {
            return std::make_unique<SecureStoreOptions>(makeSecureStoreOptions());
        },
        dependsOn<PreferenceStore>());
    if (newParentalLock) spawnGuarded(syncParentalLockWhenReady());
    registry.registerAsync<RemoteLogService>(
        []() -> Made<RemoteLogService> { co_return co_await RemoteLogService::create(); },
        dependsOn<SecureStoreOptions>());

    const std::vector<ReadinessTag> tagged = {
        {ServiceKind(typeid(PreferenceStore)), "PS"},
        {ServiceKind(typeid(platform::PackageInfo)), "PI"},
        {ServiceKind(typeid(AnalyticsService)), "A"},
        {ServiceKind(typeid(SecureStoreOptions)), "FSS"},
        {ServiceKind(typeid(RemoteLogService)), "NRA"},
    };
    for (const auto& [kind, tag] : tagged) {
        if (registry.isRegistered(kind)) spawnGuarded(logWhenReady(kind, QString::fromLatin1(tag)));
    }

    const auto ready = co_await registry.whenAllReady();
    if (!ready)
        throw AppError(QStringLiteral("service start failed: %1").arg(ready.error().message));
    co_await logToFile(QStringLiteral("Iarc"));
    startupStage.set(9.0);
}

}  // namespace kestro::core
