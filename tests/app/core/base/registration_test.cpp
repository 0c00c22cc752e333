/*
 * Checks the startup step that registers the core services, by running it over a temporary
 * directory and in-memory secure storage. The results are read from the service registry, the
 * startup stage and the text of the log file, where the order of entries shows the order of the
 * steps. A second run must keep the preference store and reload it, while the analytics service is
 * made anew. The last test applies remote log settings and counts how often the agent starts.
 */
#include "app/core/base/analytics_service.h"
#include "app/core/base/app_log.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/log_file_output.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/remote_log_service.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/startup/register_services.h"
#include "app/core/startup/startup_values.h"
#include "app/platform/package_info.h"
#include "tests/support/data_directories.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

using testing::runTask;
using testing::spinUntil;

// Returns empty text when there is no log output or its file can't be opened, so it can be polled
// before the log exists.
QString logText() {
    auto* output = logFileOutput();
    if (!output) return {};
    QFile file(output->path());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

class RegistrationTest : public ::testing::Test {
protected:
    RegistrationTest() : scope_(context_) {
        setSecureStorage(std::make_shared<platform::MemorySecureStorage>());
        // This sets only the opener, with the path captured by value; the second test opens the
        // same p.json to write behind the store's back.
        setPlatformPreferencesOpener([path = dir_.filePath(QStringLiteral("p.json"))] {
            return platform::JsonPreferencesFile::open(path);
        });
    }

    // Declared first because folders_ takes its path, and removed last for the same reason.
    QTemporaryDir dir_;
    // The log file of one case never reaches the next.
    testing::ScopedDataDirectories folders_{dir_.path()};
    ExecutionContext context_{QStringLiteral("registration-test")};
    ExecutionContext::Scope scope_;
};

TEST_F(RegistrationTest, FirstRunRegistersTheServicesAndLogsTheirReadiness) {
    ASSERT_TRUE(runTask(registerServices()));
    EXPECT_EQ(startupStage.get(), 9.0);
    auto& registry = services();
    EXPECT_TRUE(registry.isReadyNow<PreferenceStore>());
    EXPECT_TRUE(registry.isReadyNow<platform::PackageInfo>());
    EXPECT_TRUE(registry.isReadyNow<AnalyticsService>());
    EXPECT_TRUE(registry.isReadyNow<SecureStoreOptions>());
    EXPECT_TRUE(registry.isReadyNow<RemoteLogService>());
    EXPECT_EQ(registry.find<SecureStoreOptions>()->keychain.accountName,
              QStringLiteral("brix_app_config_service"));

    // The log is read once, after this entry has shown up, so the checks below count on the other
    // entries being in the file by then.
    ASSERT_TRUE(spinUntil([] { return logText().contains(QStringLiteral("ir NRA")); }));
    const QString log = logText();
    const qsizetype rsc = log.indexOf(QStringLiteral("│ 🐛 RSc\n"));
    ASSERT_GE(rsc, 0);
    EXPECT_LT(log.indexOf(QStringLiteral("SDpgc")), rsc);
    for (const char* tag : {"PS", "PI", "A", "FSS", "NRA"}) {
        SCOPED_TRACE(tag);
        // A missing entry gives -1, which is below rsc, so this one comparison proves both that
        // the entry exists and that it comes later.
        EXPECT_GT(log.indexOf(QStringLiteral("│ 🐛 ir %1\n").arg(QLatin1String(tag))), rsc);
    }
    EXPECT_GT(log.indexOf(QStringLiteral("Iarc")), rsc);
    // This mark belongs to the reload of a kept store, as the next test shows, so a first run must
    // not log it.
    EXPECT_FALSE(log.contains(QStringLiteral("Ir:S")));
}

TEST_F(RegistrationTest, SecondRunKeepsAndReloadsThePreferenceStore) {
    ASSERT_TRUE(runTask(registerServices()));
    auto* first = services().find<PreferenceStore>();
    auto* firstAnalytics = services().find<AnalyticsService>();
    ASSERT_TRUE(first);
    // Another context writes meanwhile; the reload brings it in.
    {
        auto other = platform::JsonPreferencesFile::open(dir_.filePath(QStringLiteral("p.json")));
        ASSERT_TRUE(other);
        ASSERT_EQ(runTask(other->setValue(QStringLiteral("langCode"), Json("en"))), true);
    }
    ASSERT_TRUE(runTask(registerServices()));
    // The same address means the object was kept, so the pointer from the first run may still be
    // used below.
    EXPECT_EQ(services().find<PreferenceStore>(), first);
    EXPECT_NE(services().find<AnalyticsService>(), firstAnalytics);
    EXPECT_EQ(first->getPreferenceString(QStringLiteral("langCode")), QStringLiteral("en"));
    const QString log = logText();
    const qsizetype reloaded = log.indexOf(QStringLiteral("Ir:S"));
    ASSERT_GE(reloaded, 0);
    // The second mark must follow the first; if it were missing, -1 would fail here too.
    EXPECT_GT(log.indexOf(QStringLiteral("Irc:S")), reloaded);
}

TEST_F(RegistrationTest, RemoteLogTokenIsStoredOnlyWhenItChanges) {
    ASSERT_TRUE(runTask(registerServices()));
    // Later counts are compared with this one, because the agent may already have been started
    // before the settings are applied.
    const int startsAfterCreation = remoteLogAgentStarts();
    // Both values are strings that contain JSON, not nested objects, so they have to be parsed
    // before use. The switches are then expected as a real object.
    const Json config{{"new_relic_log_events", R"({"api_error":false})"},
                      {"new_relic_token", R"({"macosToken":"t1"})"}};
    ASSERT_TRUE(runTask(applyRemoteLogSettings(config)));
    EXPECT_EQ(remoteLogEventSwitches.get(), (Json{{"api_error", false}}));
    EXPECT_EQ(remoteLogAgentStarts(), startsAfterCreation + 1);
    // The token may reach secure storage after the settings task has ended, so it is polled. The
    // outer level of the result tells whether the read worked, the inner one whether there is a
    // value.
    ASSERT_TRUE(spinUntil([] {
        auto stored = runTask(secureStoreRead(QStringLiteral("newRelicToken")));
        return stored &&
               *stored == std::optional<QString>(QStringLiteral(R"({"macosToken":"t1"})"));
    }));
    // The same token again must not start the agent a second time.
    ASSERT_TRUE(runTask(applyRemoteLogSettings(config)));
    EXPECT_EQ(remoteLogAgentStarts(), startsAfterCreation + 1);

    // A switches value that is not a map leaves the old switches.
    ASSERT_TRUE(runTask(applyRemoteLogSettings(Json{{"new_relic_log_events", "[1]"}})));
    EXPECT_EQ(remoteLogEventSwitches.get(), (Json{{"api_error", false}}));
}

}  // namespace
}  // namespace kestro::core
