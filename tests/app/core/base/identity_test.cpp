/*
 * Checks how the app's identity and device facts are put together from stored preferences, package
 * data, secure storage and replaceable fact sources. The fixture registers a preference store,
 * secure store options and package data in the service registry, and the functions under test are
 * then called without arguments that point to them. Tests change a stored value or a source and
 * read the result straight back. Device ids are tested twice: as a plain function of its inputs,
 * and through the task that collects device info.
 */
#include "app/core/base/app_identity.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/platform/package_info.h"
#include "tests/support/run_task.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

using testing::runTask;

// A context with a ready store over a file of its own and in-memory secure storage.
class IdentityTest : public ::testing::Test {
protected:
    // The body relies on the member order below: by the time it runs, the context is entered and
    // both the directory and the secure storage exist.
    IdentityTest() : scope_(context_) {
        setSecureStorage(storage_);
        auto& registry = services();
        registry.setAllowReassignment(true);
        auto made =
            runTask(PreferenceStore::create([path = dir_.filePath(QStringLiteral("p.json"))] {
                return platform::JsonPreferencesFile::open(path);
            }));
        // Ownership moves to the registry on the next line, so the raw pointer has to be taken
        // first; a moved-from unique_ptr is null.
        store_ = made->get();
        registry.registerInstance(std::move(*made));
        // This account name is the one under which the last test of the fixture looks for a stored
        // device id.
        registry.registerInstance(std::make_unique<SecureStoreOptions>(
            SecureStoreOptions{{QStringLiteral("test_account"), {}, false}}));
        registry.registerInstance(std::make_unique<platform::PackageInfo>(
            platform::PackageInfo{{},
                                  QStringLiteral("2.3.4"),
                                  QStringLiteral("77"),
                                  QStringLiteral("com.quorvane.macos")}));
    }

    // Members are destroyed in reverse order, so the scope ends before its context does and the
    // directory is removed after both.
    QTemporaryDir dir_;
    ExecutionContext context_{QStringLiteral("identity-test")};
    ExecutionContext::Scope scope_;
    std::shared_ptr<platform::MemorySecureStorage> storage_ =
        std::make_shared<platform::MemorySecureStorage>();
    PreferenceStore* store_ = nullptr;
};

TEST_F(IdentityTest, DefaultsWithNothingStored) {
    EXPECT_EQ(brandKey(), QStringLiteral("brix"));
    EXPECT_EQ(distributionSource(), QStringLiteral("kestro"));
    EXPECT_EQ(distributionChannel(), QStringLiteral("seo"));
    // The name is the brand key plus a fixed suffix. It does not come from the options registered
    // by the fixture, which say test_account.
    EXPECT_EQ(secureStoreAccountName(), QStringLiteral("brix_app_config_service"));
    EXPECT_EQ(appVersion(), QStringLiteral("2.3.4"));
    EXPECT_EQ(appBuildNumber(), QStringLiteral("77"));
    EXPECT_EQ(bundleIdentifier(), QStringLiteral("com.quorvane.macos"));
    EXPECT_FALSE(isWindows7());
    EXPECT_TRUE(executableDirectory().endsWith(QLatin1Char('/')));
}

TEST_F(IdentityTest, StoredValuesWinAndChangesApplyAtOnce) {
    // The channel is read from the key resetChannel and the brand from the key app.
    // value_or(false) makes a write that gave no result fail like one that answered false.
    ASSERT_TRUE(
        runTask(store_->setPreference(QStringLiteral("resetChannel"), QStringLiteral("ads")))
            .value_or(false));
    ASSERT_TRUE(runTask(store_->setPreference(QStringLiteral("app"), QStringLiteral("nettle")))
                    .value_or(false));
    EXPECT_EQ(distributionChannel(), QStringLiteral("ads"));
    EXPECT_EQ(brandKey(), QStringLiteral("nettle"));
    setDistributionChannel(QStringLiteral("store"));
    EXPECT_EQ(distributionChannel(), QStringLiteral("store"));
    // Newly made options follow the brand stored above: nettle gives nettle_app_config_service.
    EXPECT_EQ(makeSecureStoreOptions().keychain.accountName,
              QStringLiteral("nettle_app_config_service"));
}

TEST_F(IdentityTest, BrandKeyChangeChoosesTheThemeOnlyWhenItDiffers) {
    int chosen = 0;
    setThemeChooser([&] { ++chosen; });
    // With nothing stored the brand already reads as brix, so this call is no change and the
    // chooser stays silent.
    setBrandKey(QStringLiteral("brix"));
    EXPECT_EQ(chosen, 0);
    setBrandKey(QStringLiteral("other"));
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(brandKey(), QStringLiteral("other"));
}

// A stored id is taken as it is; without one the id is the MD5 of the guid in hex; without a guid
// it is random. A null string and nullopt both count as no stored id.
TEST(DeviceId, StoredThenGuidThenRandom) {
    EXPECT_EQ(deriveDeviceId(QStringLiteral("stored-id"), QStringLiteral("guid")),
              QStringLiteral("stored-id"));
    // MD5 of "abc".
    EXPECT_EQ(deriveDeviceId(QString(), QStringLiteral("abc")),
              QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(deriveDeviceId(std::nullopt, QStringLiteral("abc")),
              deriveDeviceId(std::nullopt, QStringLiteral("abc")));
    // Neither input is given, so two calls must produce different ids, each of 32 lowercase hex
    // digits like an MD5 digest.
    const QString first = deriveDeviceId(std::nullopt, QString());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(first).hasMatch());
    EXPECT_NE(first, deriveDeviceId(std::nullopt, QString()));
}

TEST_F(IdentityTest, CollectDeviceInfoUsesTheStoredIdAndPublishesTheDefaults) {
    ASSERT_TRUE(runTask(secureStoreWrite(QStringLiteral("deviceID"), QStringLiteral("dev-1")))
                    .value_or(false));
    setDistributionSource(QStringLiteral("partner"));
    // The third source feeds country_manual, which is why fr is expected there further down.
    setDeviceFactSources({[] { return false; }, [] { return Json("de"); },
                          [] { return Json("fr"); }, [] { return false; }});
    ASSERT_TRUE(runTask(store_->setPreference(QStringLiteral("host"), QStringLiteral("hub.test")))
                    .value_or(false));
    ASSERT_TRUE(runTask(collectDeviceInfo()));
    EXPECT_EQ(deviceId.get(), QStringLiteral("dev-1"));
    EXPECT_EQ(deviceBrand.get(), QStringLiteral("apple"));
    const Json defaults = deviceDefaultParameters();
    std::vector<std::string> keys;
    for (const auto& [key, value] : defaults.items()) keys.push_back(key);
    // The comparison covers the order as well as the names, so adding, moving or dropping a
    // default parameter means changing this list too.
    const std::vector<std::string> order = {"app",         "version",          "build",
                                            "source",      "channel",          "platform",
                                            "device",      "device_model",     "os_version",
                                            "global_mode", "clipboard_source", "is_physical_device",
                                            "country",     "country_manual"};
    EXPECT_EQ(keys, order);
    // The source set to partner above turns up in clipboard_source, while source itself stays
    // kestro.
    EXPECT_EQ(defaults["source"], "kestro");
    EXPECT_EQ(defaults["clipboard_source"], "partner");
    EXPECT_EQ(defaults["device"], "dev-1");
    EXPECT_EQ(defaults["global_mode"], false);
    EXPECT_EQ(defaults["country_manual"], "fr");

    // With the source back at kestro, clipboard_source keeps its key but holds null. Without fact
    // sources, country_manual is left out altogether.
    setDistributionSource(QStringLiteral("kestro"));
    setDeviceFactSources({});
    const Json plain = deviceDefaultParameters();
    EXPECT_TRUE(plain["clipboard_source"].is_null());
    EXPECT_FALSE(plain.contains("country_manual"));
}

TEST_F(IdentityTest, WithoutAStoredIdTheGuidIdIsStableAndNotStored) {
    ASSERT_TRUE(runTask(collectDeviceInfo()));
    const QString first = deviceId.get();
    ASSERT_TRUE(runTask(collectDeviceInfo()));
    // Without a system guid the id is random and may differ between the two runs, so equality is
    // asserted just when a guid exists.
    if (!systemGuid.get().isEmpty()) {
        EXPECT_EQ(deviceId.get(), first);
    }
    // This holds on both paths, because the MD5 text and the random id have the same length.
    EXPECT_EQ(first.size(), 32);
    EXPECT_FALSE(storage_->hasEntry(QStringLiteral("test_account"), QStringLiteral("deviceID")));
}

}  // namespace
}  // namespace kestro::core
