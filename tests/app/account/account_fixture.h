/*
 * Builds the surroundings that the account code expects, so that a test can run it without a real
 * keychain or tunnel. The constructor registers the services and installs the hooks before a
 * derived SetUp runs, which may then replace single hooks. Most hooks only count, while the tunnel
 * hooks go to the registered VPN controller. The helpers run coroutines through runTask, so test
 * bodies stay ordinary functions.
 */
#pragma once

#include "app/account/account_hooks.h"
#include "app/account/user_model.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/platform/preferences_file.h"
#include "app/service/api_client.h"
#include "app/service/host_state.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestro::account {

// A context of its own with an in-memory keychain, a preferences file, a recording analytics
// service, an API client and a VPN controller; hooks that count their calls.
class AccountTest : public ::testing::Test {
protected:
    AccountTest() : scope_(context_) {
        core::setSecureStorage(keychain_);
        auto& registry = core::services();
        registry.registerInstance(std::make_unique<core::SecureStoreOptions>(options_));
        auto store = testing::runTask(
            core::PreferenceStore::create([path = dir_.filePath(QStringLiteral("prefs.json"))] {
                return platform::JsonPreferencesFile::open(path);
            }));
        registry.registerInstance(std::move(*store));
        registry.registerInstance(std::make_unique<core::AnalyticsService>(
            std::make_unique<core::RecordingAnalyticsBackend>(analyticsLog_)));
        registry.registerInstance(std::make_unique<service::ApiClient>());
        registry.registerInstance(std::make_unique<connection::VpnController>());
        connection::setPacketTunnelAvailable(false);  // the helper tool takes the credentials
        // The host state goes back to its default here and in the destructor, so no chosen host
        // passes from one test to the next.
        service::hostState() = service::HostState{};
        auto& hooks = accountHooks();
        hooks.pushCredentialsToVpn = [this] { ++pushes_; };
        hooks.refreshInAppMessages = [this](UserModel&) { ++messageRefreshes_; };
        hooks.refreshCheckInStatus = [this](UserModel&) { ++checkInRefreshes_; };
        hooks.loadMenuGroups = [this] { ++menuLoads_; };
        // The tunnel as the composition root hands it to the account state.
        hooks.usesHelperTool = [] { return connection::usesHelperTool(); };
        hooks.vpnConnected = [this] { return vpn().connected; };
        // The captured pointer lives in the lambda object, not in the coroutine, so this hook must
        // not be replaced while a disconnect is suspended.
        hooks.disconnectVpn = [this]() -> QCoro::Task<> {
            co_await connection::disconnectVpn(vpn());
        };
    }
    ~AccountTest() override { service::hostState() = service::HostState{}; }

    core::PreferenceStore& preferences() { return *core::services().find<core::PreferenceStore>(); }
    connection::VpnController& vpn() { return *core::services().find<connection::VpnController>(); }
    service::ApiClient& client() { return *core::services().find<service::ApiClient>(); }

    // An absent entry and a read that did not finish both give nullopt: value_or folds the two
    // levels of optional into one.
    std::optional<QString> storedEntry(const QString& key) {
        return testing::runTask(core::secureStoreRead(key)).value_or(std::nullopt);
    }
    // A failed ASSERT leaves only this helper: the calling test is marked as failed but goes on.
    void storeEntry(const QString& key, const core::Json& value) {
        ASSERT_TRUE(
            testing::runTask(core::secureStoreWrite(key, core::dumpJson(value))).value_or(false));
    }

    // A model whose restore has run.
    std::unique_ptr<UserModel> restoredModel() {
        auto model = std::make_unique<UserModel>();
        // ASSERT needs a function that returns void, so an unfinished restore is only recorded and
        // the model is still returned.
        EXPECT_TRUE(testing::runTask(model->whenRestored()));
        return model;
    }

    // A signed-in record in good standing with a plan ending in `left`.
    static UserAccount validUser(const QString& uid = QStringLiteral("42"),
                                 std::chrono::seconds left = std::chrono::hours(240)) {
        // The raw reply in data and the single fields are filled in separately, so changing one in
        // a test does not change the other.
        UserAccount account;
        account.data = core::Json{{"status", "ok"}, {"token", {{"token", "tk"}, {"id", 5}}}};
        account.token = QStringLiteral("tk");
        account.uid = uid;
        account.name = QStringLiteral("ada");
        account.type = QStringLiteral("vip");
        // The end is relative to now: the default 240 hours is ten days ahead, and a negative
        // value gives a plan that has already ended.
        account.endTime = QDateTime::currentDateTime().addSecs(left.count());
        return account;
    }

    // Members are destroyed in reverse order: scope_ goes before context_, and the folder with
    // prefs.json goes last.
    QTemporaryDir dir_;
    core::ExecutionContext context_{QStringLiteral("account-test")};
    core::ExecutionContext::Scope scope_;
    std::shared_ptr<platform::MemorySecureStorage> keychain_ =
        std::make_shared<platform::MemorySecureStorage>();
    core::SecureStoreOptions options_{{QStringLiteral("account_test"), {}, false}};
    std::shared_ptr<core::RecordingAnalyticsBackend::Log> analyticsLog_ =
        std::make_shared<core::RecordingAnalyticsBackend::Log>();
    int pushes_ = 0;
    int messageRefreshes_ = 0;
    int checkInRefreshes_ = 0;
    int menuLoads_ = 0;
};

}  // namespace kestro::account
