#include "app/core/startup/register_services.h"

#include "app/core/base/app_error.h"
#include "app/core/base/app_log.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/service_registry.h"
#include "app/core/startup/startup_values.h"
#include "app/platform/app_directories.h"
#include "app/service/api_client.h"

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
    // The keys to copy from the launch parameters come with the remote configuration
    // ("req_append_clipboard_data"); none until it is in.
    client->setExtraParamsSource(
        [] { return service::extraRequestParams(QString(), launchParameters.get()); });
    registry.registerInstance(std::move(client));
}

struct ReadinessTag {
    ServiceKind kind;
    const char* tag;
};

}  // namespace

QCoro::Task<> registerServices() {
    auto& registry = services();
    registry.setAllowReassignment(true);
    resolveSupportDirectoryOnce();

    startupStage.set(2.0);
    setUpLogOutputs(supportDirectory.get().path);
    co_await logToFile(QStringLiteral("----------PROD LOGS----------"));
    logDebug(QStringLiteral("----------DEBUG LOGS----------"));
    co_await logToFile(QStringLiteral("SDpgc"));

    startupStage.set(3.0);
    co_await logToFile(QStringLiteral("RSc"));
    startupStage.set(7.0);
    startupStage.set(7.1);
    registerApiClient(registry);
    startupStage.set(7.2);
    startupStage.set(7.3);
    startupStage.set(8.0);

    const std::vector<ReadinessTag> tagged;
    for (const auto& [kind, tag] : tagged) {
        if (registry.isRegistered(kind)) spawnGuarded(logWhenReady(kind, QString::fromLatin1(tag)));
    }

    const auto ready = co_await registry.whenAllReady();
    if (!ready) throw AppError(QStringLiteral("service start failed: %1").arg(ready.error().message));
    co_await logToFile(QStringLiteral("Iarc"));
    startupStage.set(9.0);
}

}  // namespace kestro::core
