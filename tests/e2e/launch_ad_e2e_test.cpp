#include "app/core/base/language_values.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/ad_catalog.h"
#include "app/engagement/ad_view.h"
#include "app/engagement/link_opener.h"
#include "app/platform/url_launcher.h"
#include "app/ui_kit/network_image_cache.h"
#include "tests/e2e/host_app_fixture.h"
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
class LaunchAdEndToEnd : public testing::PacketTunnelHostApp {
protected:
    void startHost() {
        engagement::setUrlLauncher(launcher);
        engagement::setAdClock(clock);
        PacketTunnelHostApp::startHost();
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
