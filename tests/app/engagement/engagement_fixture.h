/*
 * Prepares the surroundings that engagement code finds through core::services() and through global
 * setters, and gives tests handles to inspect them. The constructor enters the test's own
 * execution context first, then registers the services and resets the shared host state, so a test
 * body starts with everything in place except a server and a window. Those two are set up by
 * useTestService and showScreen when a test calls them. The recording and in-memory helpers are
 * held by shared pointers, so a test can read what the code under test did with them.
 */
#pragma once

#include "app/core/base/analytics_service.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/ad_catalog.h"
#include "app/engagement/ad_view.h"
#include "app/engagement/link_opener.h"
#include "app/platform/package_info.h"
#include "app/platform/preferences_file.h"
#include "app/platform/secure_storage.h"
#include "app/platform/url_launcher.h"
#include "app/service/api_client.h"
#include "app/service/host_state.h"
#include "app/ui_kit/network_image_cache.h"
#include "tests/support/manual_clock.h"
#include "tests/support/run_task.h"
#include "testservice/api_signature.h"
#include "testservice/test_service.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestro::engagement::testing {

// A context of its own: preferences, an in-memory keychain, recording analytics, an API
// client, a recording link launcher, a manual ad clock and an image cache in a temporary
// folder. The test service and a router over a window are there for the tests that ask.
class EngagementTest : public ::testing::Test {
protected:
    // Members are initialized in declaration order, so the context exists before scope_ enters it,
    // and the helpers with default initializers are ready when this body hands them out.
    EngagementTest() : scope_(context_) {
        core::setSecureStorage(keychain_);
        auto& registry = core::services();
        registry.registerInstance(std::make_unique<core::SecureStoreOptions>(
            core::SecureStoreOptions{{QStringLiteral("engagement_test"), {}, false}}));
        // The file lies in this test's temporary folder, so preferences start empty. The path is
        // captured by value, so the factory does not depend on the temporary it came from.
        auto store = kestro::testing::runTask(
            core::PreferenceStore::create([path = dir_.filePath(QStringLiteral("prefs.json"))] {
                return platform::JsonPreferencesFile::open(path);
            }));
        registry.registerInstance(std::move(*store));
        // The backend writes into the log that the fixture also holds, which is how events() can
        // read it.
        registry.registerInstance(std::make_unique<core::AnalyticsService>(
            std::make_unique<core::RecordingAnalyticsBackend>(analytics_)));
        registry.registerInstance(std::make_unique<platform::PackageInfo>(
            platform::PackageInfo{QStringLiteral("KestroVPN"), QStringLiteral("2.0.0"),
                                  QStringLiteral("1"), QStringLiteral("com.quorvane.macos")}));
        auto client = std::make_unique<service::ApiClient>();
        // The test service is given the same signing values in testServiceOptions, so both sides
        // agree on signatures.
        client->setSigning(testservice::testSigningValues());
        registry.registerInstance(std::move(client));
        // Host state outlives a single test, so it is reset here and again in the destructor.
        service::hostState() = service::HostState{};
        service::serverApiVersion.set(QStringLiteral("3"));
        setUrlLauncher(launcher_);
        setAdClock(clock_);
        ui_kit::NetworkImageCache::setCurrent(
            std::make_shared<ui_kit::NetworkImageCache>(dir_.filePath(QStringLiteral("images"))));
        // The built-in texts are loaded to the end before the language is chosen; a fixed language
        // keeps texts the same on every machine.
        kestro::testing::runTask(core::Translator::instance().builtInTextsLoaded());
        core::Translator::instance().setLanguage(QStringLiteral("en"));
    }
    ~EngagementTest() override {
        // The router works on a host widget that the window owns, so it has to go first.
        router_.reset();
        window_.reset();
        service::hostState() = service::HostState{};
    }

    // Static, because it is called to initialize service_ while the fixture is still being built.
    static testservice::TestServiceOptions testServiceOptions() {
        testservice::TestServiceOptions options;
        options.signing = testservice::testSigningValues();
        return options;
    }

    // Starts the test service and makes it the chosen, valid host.
    void useTestService() {
        // If the start fails, only this function is left: no host is chosen and the calling test
        // goes on.
        ASSERT_TRUE(service_.start()) << service_.error().toStdString();
        const QString host = service_.baseUrl().toString();
        service::currentHostList() = {host};
        service::setChosenHost(host);
        service::setValidHost(true);
        service::updateTestHubFlag();
        // The system's roots do not include the test service's own certificate authority, so it is
        // added for the client's connections.
        service::addTrustedRootCertificates(
            QSslCertificate::fromPath(testservice::TestService::caCertificatePath()));
    }

    // A window with a router and an overlay layer over it, as the root view has.
    void showScreen() {
        window_ = std::make_unique<QWidget>();
        window_->resize(420, 720);
        auto* host = new QWidget(window_.get());
        host->setGeometry(window_->rect());
        // Created after the host widget, so Qt stacks it on top. Both get the window's size once,
        // without a layout, and do not follow a later resize.
        overlay_ = new QWidget(window_.get());
        overlay_->setObjectName(QStringLiteral("overlayLayer"));
        overlay_->setGeometry(window_->rect());
        router_ = std::make_unique<core::AppRouter>(host);
        router_->setOverlay(overlay_);
        window_->show();
    }

    // Dereferenced without a check, which holds because the constructor registered the client.
    service::ApiClient& client() { return *core::services().find<service::ApiClient>(); }
    core::PreferenceStore& preferences() { return *core::services().find<core::PreferenceStore>(); }

    // The recorded events of that name, in order.
    std::vector<core::Json> events(const QString& name) const {
        std::vector<core::Json> found;
        for (const auto& event : analytics_->events) {
            // An event without parameters is returned as a null value, so the number of results
            // still equals the number of events.
            if (event.name == name) found.push_back(event.parameters.value_or(core::Json()));
        }
        return found;
    }
    void clearEvents() { analytics_->events.clear(); }

    // Sets configuration values as an applied answer would.
    static void configure(const core::Json& values) {
        // Only the given keys are replaced; other configuration values stay as they are.
        auto& config = core::RemoteConfig::current();
        for (const auto& [key, value] : values.items()) config.values[key] = value;
    }

    // Declared first and so destroyed last, after the members that may still use files in the
    // folder.
    QTemporaryDir dir_;
    core::ExecutionContext context_{QStringLiteral("engagement-test")};
    core::ExecutionContext::Scope scope_;
    std::shared_ptr<platform::MemorySecureStorage> keychain_ =
        std::make_shared<platform::MemorySecureStorage>();
    std::shared_ptr<core::RecordingAnalyticsBackend::Log> analytics_ =
        std::make_shared<core::RecordingAnalyticsBackend::Log>();
    std::shared_ptr<platform::RecordingUrlLauncher> launcher_ =
        std::make_shared<platform::RecordingUrlLauncher>();
    std::shared_ptr<kestro::testing::ManualClock> clock_ =
        std::make_shared<kestro::testing::ManualClock>();
    // Constructed for every test but started only by useTestService.
    testservice::TestService service_{testServiceOptions()};
    std::unique_ptr<QWidget> window_;
    // Not owned: the window deletes it as its child.
    QWidget* overlay_ = nullptr;
    std::unique_ptr<core::AppRouter> router_;
};

}  // namespace kestro::engagement::testing
