#include "app/core/base/deployment_profile.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/preference_store.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/route_redirect.h"
#include "app/core/startup/register_services.h"
#include "app/core/startup/start_app.h"
#include "app/platform/clipboard.h"
#include "app/platform/window_service.h"
#include "app/service/api_client.h"
#include "bench/bench_support.h"
#include "testservice/test_service.h"

#include <QApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace kestro;
using bench::spinUntil;

class EmptyClipboard : public platform::Clipboard {
public:
    // An empty optional is a successful read that found no text, not an error.
    QCoro::Task<core::Result<std::optional<QString>>> readText() override {
        co_return std::optional<QString>();
    }
    void writeText(const QString&) override {}
};

class InertWindow : public platform::WindowService {
public:
    QCoro::Task<> ensureInitialized() override { co_return; }
    QCoro::Task<> setBounds(QSize) override { co_return; }
    QCoro::Task<> setMinimumSize(QSize) override { co_return; }
    QCoro::Task<> setMaximumSize(QSize) override { co_return; }
};

// The test service and a profile that points every address at it.
struct World {
    // The order matters: the service must be running before its address goes into the profile, and
    // the profile must be set before its root certificates are installed.
    World() {
        if (!service.start()) throw std::runtime_error(service.error().toStdString());
        core::setDeploymentProfile(core::DeploymentProfile(core::Json{
            {"api_hosts", {core::toStd(service.baseUrl().toString())}},
            {"host_list_pages", core::Json::array()},
            {"channel_hub_hosts", core::Json::object()},
            {"secure_store_file_fallback", true},
            {"root_certificates", {core::toStd(testservice::TestService::caCertificatePath())}}}));
        service::installProfileRootCertificates();
    }
    testservice::TestService service;
};

// The environment belongs to the whole process, so this must run before anything in the iteration
// looks up its folders. Each variable's name doubles as its folder's name under `home`.
void useFreshFolders(const QTemporaryDir& home) {
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString path = home.filePath(QString::fromLatin1(variable));
        QDir().mkpath(path);
        qputenv(variable, path.toUtf8());
    }
}

// A later start (consent given before) from the start-up body to the home screen, against
// the loopback API: services, root view, "/init" with discovery and the first data.
void BM_StartToFirstScreen(benchmark::State& state) {
    static auto* world = new World;  // outlives the event loop on purpose
    (void)world;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        useFreshFolders(home);
        {
            // The inner block ends this context before the timed one is created, so the two never
            // overlap.
            core::ExecutionContext earlier(QStringLiteral("earlier-start"));
            core::ExecutionContext::Scope scope(earlier);
            auto registered = core::registerServices();
            // The preference store is asked for only once the services are registered.
            spinUntil([&] { return registered.isReady(); }, std::chrono::seconds(10));
            auto stored = core::readyPreferenceStore()->setPreferenceBool(
                QStringLiteral("privacyPolicyAgreed"), true);
            // The write has to finish before the block closes and takes its context away.
            spinUntil([&] { return stored.isReady(); }, std::chrono::seconds(10));
        }
        core::ExecutionContext context(QStringLiteral("start"));
        core::ExecutionContext::Scope scope(context);
        EmptyClipboard clipboard;
        InertWindow window;
        std::unique_ptr<QWidget> root;
        core::StartAppEnvironment environment;
        environment.clipboard = &clipboard;
        environment.window = &window;
        // `root` takes ownership of the view. It is captured by reference, so it must outlive
        // every call of this callback.
        environment.showView = [&root](QWidget* view) {
            root.reset(view);
            view->resize(420, 720);
            view->show();
        };
        state.ResumeTiming();

        // The task is held in a variable while the loop below waits for the visible result instead
        // of for the task.
        auto started = core::startApp(environment);
        const bool opened = spinUntil(
            [] {
                // The router may not exist yet at the first polls, so it is tested before use.
                // Both the fired signal and the route name are required.
                auto* router = core::AppRouter::current();
                return core::appInitialized().hasFired() && router &&
                       router->currentRouteName() == QLatin1String("home");
            },
            std::chrono::seconds(10));
        state.PauseTiming();
        if (!opened) state.SkipWithError("the home screen did not open");
        // The widgets are destroyed off the clock, and while the context, window and clipboard
        // they were started with still exist.
        root.reset();
        // The next iteration opens with `PauseTiming`, which expects a running timer.
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

// The root view is a `QWidget`, which needs a full `QApplication`.
int main(int argc, char** argv) { return kestro::bench::runBenchmarks<QApplication>(argc, argv); }
