/*
 * Checks that applying a channel and a source shows at once in the values the core functions
 * return, and a little later in the preference store. The store is a real JSON file in a temporary
 * directory, registered as a service before the call under test runs.
 */
#include "app/core/base/app_identity.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/platform/preferences_file.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/kit_environment.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace kestro::ui_kit {
namespace {

using kestro::testing::runTask;

// A reset of channel and source changes the values at once and stores them for later runs.
TEST(ApplyChannelAndSource, SetsTheValuesAndStoresThem) {
    QTemporaryDir directory;
    core::ExecutionContext context(QStringLiteral("channel-test"));
    core::ExecutionContext::Scope scope(context);
    const QString path = directory.filePath(QStringLiteral("p.json"));
    auto store = runTask(core::PreferenceStore::create(
        [path] { return platform::JsonPreferencesFile::open(path); }));
    ASSERT_TRUE(store && *store);
    // Taken before the next line but one hands the store over to the registry. From then on the
    // test reads through this pointer and must not use store again.
    core::PreferenceStore* preferences = store->get();
    core::services().registerInstance(std::move(*store));
    kitEnvironment().assetExists = [](const QString&) { return false; };

    ASSERT_TRUE(runTask(applyChannelAndSource(QStringLiteral("web"), QStringLiteral("partner_7"))));
    EXPECT_EQ(core::distributionChannel(), QStringLiteral("web"));
    EXPECT_EQ(core::distributionSource(), QStringLiteral("partner_7"));
    // Storing may still be under way when the task ends, so the test waits. It waits for
    // resetSource alone and then reads resetChannel, which relies on the channel being stored no
    // later than the source.
    ASSERT_TRUE(kestro::testing::spinUntil([&] {
        return preferences->getPreferenceString(QStringLiteral("resetSource")).has_value();
    }));
    EXPECT_EQ(preferences->getPreferenceString(QStringLiteral("resetChannel")), QStringLiteral("web"));
    EXPECT_EQ(preferences->getPreferenceString(QStringLiteral("resetSource")),
              QStringLiteral("partner_7"));
}

}  // namespace
}  // namespace kestro::ui_kit
