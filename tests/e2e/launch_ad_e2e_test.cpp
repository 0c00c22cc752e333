#include "app/core/base/language_values.h"
#include "app/core/base/secure_store.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/route_redirect.h"
#include "app/core/startup/app_root.h"
#include "app/engagement/ad_catalog.h"
#include "app/engagement/ad_view.h"
#include "app/engagement/link_opener.h"
#include "app/platform/secure_storage.h"
#include "app/platform/url_launcher.h"
#include "app/ui_kit/network_image_cache.h"
#include "engine/engine_context.h"
#include "engine/engine_view.h"
#include "engine/messenger.h"
#include "engine/plugin_registry.h"
#include "host/app_library.h"
#include "host/host_profile.h"
#include "host/host_strings.h"
#include "host/main_window.h"
#include "tests/host/helper_daemon_fixture.h"
#include "tests/support/data_directories.h"
#include "tests/support/loopback_profile.h"
#include "tests/support/manual_clock.h"
#include "tests/support/run_task.h"

#include <QAbstractButton>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kestro {
namespace {

using namespace std::chrono_literals;

// The host program with the application library against the test service, whose "ads" hold
// a "launch" image ad: the full-screen ad over the first screen, from its picture's download
// to the tap on its close control.
class LaunchAdEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start()) << service.error().toStdString();
        auto profile = testing::loopbackProfile(service);
        profile["packet_tunnel"] = true;
        const QString profilePath = home.filePath(QStringLiteral("profile.json"));
        QFile file(profilePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(profile.dump()));
        file.close();
        qputenv("KESTRO_PROFILE", profilePath.toUtf8());
    }

    void startHost() {
        core::setSecureStorage(std::make_shared<platform::MemorySecureStorage>());
        engagement::setUrlLauncher(launcher);
        engagement::setAdClock(clock);
        window = std::make_unique<host::MainWindow>();
        QString profileError;
        const auto profile = host::HostProfile::read(&profileError);
        ASSERT_TRUE(profile) << profileError.toStdString();
        window->awake(&messenger, &plugins, *profile, host::HostStrings());
        library =
            std::make_unique<host::AppLibrary>(testing::binDir() + QStringLiteral("/libApp.so"));
        QString error;
        ASSERT_TRUE(library->load(&error)) << error.toStdString();
        context.messenger = &messenger;
        context.view = window->engineView();
        context.plugins = &plugins;
        window->engineView()->runEntry([this] { library->run(&context); });
        window->show();
    }

    void agreeToConsent() {
        QAbstractButton* agree = nullptr;
        ASSERT_TRUE(testing::spinUntil(
            [&] {
                for (auto* dialog : window->findChildren<core::PrivacyConsentDialog*>()) {
                    for (auto* button : dialog->findChildren<QAbstractButton*>()) {
                        if (button->isVisible()) agree = button;
                    }
                }
                return agree != nullptr;
            },
            30s));
        QTest::mouseClick(agree, Qt::LeftButton);
    }

    [[nodiscard]] static bool reachedFirstScreen() {
        return testing::spinUntil(
            [] {
                auto* router = core::AppRouter::current();
                return router && core::appInitialized().hasFired() &&
                       router->currentRouteName() == QLatin1String("home");
            },
            30s);
    }

    [[nodiscard]] static engagement::AdOverlayEntry* shownAd() {
        auto* router = core::AppRouter::current();
        QWidget* overlay = router ? router->overlay() : nullptr;
        if (!overlay) return nullptr;
        for (auto* entry : overlay->findChildren<engagement::AdOverlayEntry*>()) {
            if (entry->isVisible()) return entry;
        }
        return nullptr;
    }

    QTemporaryDir home;
    testing::ScopedDataDirectories folders{home.path()};
    testservice::TestService service;
    engine::Messenger messenger;
    engine::PluginRegistry plugins;
    engine::EngineContext context;
    std::unique_ptr<host::MainWindow> window;
    std::unique_ptr<host::AppLibrary> library;
    std::shared_ptr<platform::RecordingUrlLauncher> launcher =
        std::make_shared<platform::RecordingUrlLauncher>();
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>();
};

TEST_F(LaunchAdEndToEnd, TheLaunchAdShowsOverTheFirstScreenCountsDownAndCloses) {
    startHost();
    agreeToConsent();
    ASSERT_TRUE(reachedFirstScreen());
    ASSERT_EQ(engagement::openAdDialogCount(), 0);

    // The start-up loads the ads of the configuration answer once its screen is up.
    ASSERT_TRUE(testing::spinUntil(
        [] { return !engagement::eligibleAds(QStringLiteral("launch")).isEmpty(); }, 20s));
    const QString picture =
        service.baseUrl().toString() + QString::fromLatin1(testservice::kAdPicturePath);

    // The start-up's launch ad, as the consent step shows it.
    auto showing = core::consentHooks().showLaunchAd();
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            // Waits between lookups pass once the picture is in.
            if (clock->pendingSleeps() > 0 &&
                ui_kit::NetworkImageCache::current().contains(picture)) {
                clock->advanceSeconds(1);
            }
            return showing.isReady();
        },
        20s));
    ASSERT_TRUE(testing::runTask(std::move(showing)));
    EXPECT_EQ(service.hits(QString::fromLatin1(testservice::kAdPicturePath)), 1);

    engagement::AdOverlayEntry* entry = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] { return (entry = shownAd()) != nullptr; }));
    EXPECT_EQ(core::AppRouter::current()->currentRouteName(), QStringLiteral("home"));
    EXPECT_EQ(engagement::openAdDialogCount(), 1);
    auto* view = entry->findChild<engagement::AdView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->state().pick().region, QStringLiteral("launch"));
    EXPECT_EQ(view->state().layout(), engagement::kAdLayoutFloating);
    ASSERT_TRUE(testing::spinUntil([&] {
        auto* image = entry->findChild<QWidget*>(QStringLiteral("adImage"));
        return image && image->isVisible() && image->height() > 0;
    }));

    QToolButton* control = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] {
        control = entry->findChild<QToolButton*>(QStringLiteral("adCloseControl"));
        return control && control->isVisible();
    }));
    // Three seconds of display: taps do nothing until the close icon shows.
    for (const char* shown : {"3s", "2s", "1s"}) {
        EXPECT_EQ(control->text(), QString::fromLatin1(shown));
        QTest::mouseClick(control, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(shownAd(), entry);
        clock->advanceSeconds(1);
    }
    EXPECT_TRUE(view->state().controlShowsClose());
    QTest::mouseClick(control, Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([] { return shownAd() == nullptr; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(engagement::openAdDialogCount(), 0);
    EXPECT_FALSE(engagement::isAdRegionActive(QStringLiteral("launch")));
    EXPECT_TRUE(launcher->launched().isEmpty());
}

}  // namespace
}  // namespace kestro
