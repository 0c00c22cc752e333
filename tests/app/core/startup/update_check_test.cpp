/*
 * Checks the update flow in three stages: the small functions that pick a version, a mode and a
 * link, the check itself with its dialogs, and the installer download. The check reads the
 * announced update from RemoteConfig::current().updateInfo, which also carries the isUpdating flag
 * that shuts out a second check. A typical dialog test starts checkForUpdate, spins the event loop
 * until the offer is the top dialog, closes it with an answer and then runs the task to its end.
 * The download tests talk to a local HTTPS service and alter its shared content object to bring
 * about failures.
 */
#include "app/core/startup/update_check.h"

#include "app/core/base/app_identity.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/routing/app_router.h"
#include "app/core/startup/update_popup.h"
#include "app/engagement/link_opener.h"
#include "app/platform/package_info.h"
#include "app/platform/url_launcher.h"
#include "app/service/api_client.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/dialog_overlay.h"
#include "tests/support/run_task.h"
#include "testservice/installer_routes.h"
#include "testservice/test_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSslCertificate>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestro::core {
namespace {

using kestro::testing::runTask;
using kestro::testing::spinUntil;
using namespace std::chrono_literals;

// A manual check prefers manual_check_version, an automatic one reads version. An empty
// manual_check_version falls back to version, and with neither key present the answer is "0",
// which the dialog tests below announce to mean that nothing newer exists.
TEST(UpdateCheckValues, AnnouncedVersionAndModes) {
    const Json info{{"version", "2.1.0"}, {"manual_check_version", "2.2.0"}};
    EXPECT_EQ(announcedVersion(info, true), "2.2.0");
    EXPECT_EQ(announcedVersion(info, false), "2.1.0");
    EXPECT_EQ(announcedVersion(Json{{"version", "2.1.0"}, {"manual_check_version", ""}}, true),
              "2.1.0");
    EXPECT_EQ(announcedVersion(Json::object(), true), "0");

    ExecutionContext context{QStringLiteral("update-modes")};
    ExecutionContext::Scope scope{context};
    RemoteConfig::current().values = Json{{"update_all_channel", "check"}};
    // The default channel "seo" forces, whatever the configuration says.
    EXPECT_EQ(updateMode(true), "force");
    EXPECT_EQ(updateMode(false), "force");
}

// The language suffix goes between the file name and its extension, and English adds none. The
// version joins with "?" or, when the link already has a query, with "&". An empty link still
// yields "?v=2.0.1", so an empty result cannot be used to detect a missing link.
TEST(UpdateCheckValues, DownloadLinkPerLanguageAndQuery) {
    struct Case {
        const char* link;
        const char* language;
        const char* expected;
    };
    const Case cases[] = {
        {"https://d.example/manifest.plist", "zh_hans",
         "https://d.example/manifest_zh_hans.plist?v=2.0.1"},
        {"https://d.example/manifest.plist", "en", "https://d.example/manifest.plist?v=2.0.1"},
        {"https://d.example/get?f=pkg", "en", "https://d.example/get?f=pkg&v=2.0.1"},
        {"", "en", "?v=2.0.1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(updateDownloadLink(c.link, c.language, "2.0.1"), c.expected) << c.link;
    }
    // ".sig" belongs to the path, not to the end of the whole link: it follows ".pkg" and the
    // version query stays last.
    EXPECT_EQ(signatureLink("https://d.example/downloads/kestro_mac.pkg?v=2.0.1"),
              "https://d.example/downloads/kestro_mac.pkg.sig?v=2.0.1");
}

// The file name is the same for both calls, so the paths can differ only in their folder. The call
// creates that folder but the test has to remove it.
TEST(UpdateCheckValues, InstallerGoesIntoAFreshOwnerOnlyFolder) {
    const QString first = prepareInstallerPath();
    const QString second = prepareInstallerPath();
    EXPECT_NE(first, second);
    for (const QString& path : {first, second}) {
        const QFileInfo file(path);
        EXPECT_EQ(file.fileName(), "kestro_mac.pkg");
        struct stat info {};
        // stat() needs the path in the file system's own encoding, hence encodeName. Success also
        // proves that the folder exists before anything is downloaded.
        ASSERT_EQ(::stat(QFile::encodeName(file.absolutePath()).constData(), &info), 0);
        // The mask drops the file type bits of st_mode and leaves the permissions; 0700 gives the
        // owner full access and group and others none.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(info.st_uid, ::getuid());
        QDir(file.absolutePath()).removeRecursively();
    }
}

// A router over a host widget, the update block and short waits.
class UpdateCheckTest : public ::testing::Test {
protected:
    // updateLimits() hands out shared settings by reference, so they are copied before being
    // shortened. With two tries of 1 ms, a check that finds no navigator gives up almost at once.
    void SetUp() override {
        saved_ = updateLimits();
        updateLimits().contextTries = 2;
        updateLimits().contextWait = 1ms;
        updateLimits().automaticDelay = 1ms;
    }
    void TearDown() override { updateLimits() = saved_; }

    // Finds the overlays anywhere below the host and keeps one only if it shows an AppDialog and
    // its route is the current one of the root navigator. An overlay that was closed but is not
    // yet destroyed therefore drops out. It reads router_, so it is not for use after a test has
    // deleted the router.
    [[nodiscard]] std::vector<ui_kit::DialogOverlay*> dialogs() const {
        std::vector<ui_kit::DialogOverlay*> shown;
        for (auto* overlay : host_.findChildren<ui_kit::DialogOverlay*>()) {
            // The message on top; the loading dialog is an AppDialog too and does not count.
            if (qobject_cast<ui_kit::AppDialog*>(overlay->dialog()) && overlay->route() &&
                router_->rootNavigator().isCurrent(overlay->route()) &&
                !overlay->dialog()->inherits("kestro::ui_kit::LoadingDialog")) {
                shown.push_back(overlay);
            }
        }
        return shown;
    }
    // The flag lives inside updateInfo itself. Assigning a whole new updateInfo drops it, while
    // changing a single key such as "version" leaves it as it was.
    [[nodiscard]] static bool updating() {
        return RemoteConfig::current().updateInfo.value("isUpdating", false);
    }

    // The order of these members matters: the scope needs the context built before it, and the
    // router takes the address of host_. Destruction runs in reverse, so the context goes last.
    ExecutionContext context_{QStringLiteral("update-check")};
    ExecutionContext::Scope scope_{context_};
    QWidget host_;
    AppRouter* router_ = new AppRouter(&host_, &host_);
    UpdateLimits saved_;
};

// The check stays pending while its message is open, which is why the task is kept in a variable
// and run to its end only after the dialog is closed. The flag is set during that wait and cleared
// afterwards.
TEST_F(UpdateCheckTest, ManualCheckWithNothingNewerShowsTheNoUpdateDialog) {
    RemoteConfig::current().updateInfo = Json{{"version", "0"}};
    auto check = checkForUpdate({.channelPolicy = false, .refresh = false, .manual = true});
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    EXPECT_TRUE(updating());
    dialogs().front()->close(std::nullopt);
    ASSERT_TRUE(runTask(std::move(check)));
    EXPECT_FALSE(updating());
}

// Same announcement as in the manual case, but nobody asked, so the check has to finish by itself
// without a dialog to close.
TEST_F(UpdateCheckTest, AutomaticCheckWithNothingNewerShowsNothing) {
    RemoteConfig::current().updateInfo = Json{{"version", "0"}};
    ASSERT_TRUE(
        runTask(checkForUpdate({.channelPolicy = false, .refresh = false, .manual = false})));
    EXPECT_TRUE(dialogs().empty());
    EXPECT_FALSE(updating());
}

TEST_F(UpdateCheckTest, NewerVersionIsOfferedOnceAndASecondCheckMeanwhileDoesNothing) {
    RemoteConfig::current().updateInfo =
        Json{{"version", "99.0.0"}, {"url", "https://d.example/get?f=1"}, {"message", "notes"}};
    auto check = checkForUpdate({.channelPolicy = false, .refresh = false, .manual = false});
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    // This check runs from start to end while the first is still waiting on its dialog. Even
    // though it is manual, it reports nothing and leaves the open offer alone, because isUpdating
    // is set.
    ASSERT_TRUE(
        runTask(checkForUpdate({.channelPolicy = false, .refresh = false, .manual = true})));
    EXPECT_EQ(dialogs().size(), 1u);
    dialogs().front()->close(std::nullopt);  // not forced: closing declines
    ASSERT_TRUE(runTask(std::move(check)));
    EXPECT_FALSE(updating());
    // The overlay leaves after close() through the event loop, so its absence is waited for rather
    // than expected at once.
    EXPECT_TRUE(spinUntil([&] { return dialogs().empty(); }));
}

// A newer version is announced, so it is the lack of a router that ends the check. Having run out
// of tries, it must still clear the flag, or later checks would be shut out.
TEST_F(UpdateCheckTest, WithoutANavigatorTheCheckEndsSilently) {
    delete router_;
    router_ = nullptr;
    RemoteConfig::current().updateInfo = Json{{"version", "99.0.0"}};
    ASSERT_TRUE(
        runTask(checkForUpdate({.channelPolicy = false, .refresh = false, .manual = true})));
    EXPECT_FALSE(updating());
}

// A forced offer comes back after every close, for automatic and manual checks alike, until
// nothing newer is announced; the checks that follow a close refresh the configuration first.
TEST_F(UpdateCheckTest, AForcedOfferComesBackAfterEveryClose) {
    for (const bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual" : "automatic");
        RemoteConfig::current().updateInfo = Json{
            {"version", "99.0.0"}, {"force_version", "99.0.0"}, {"url", "https://d.example/get"}};
        auto check = checkForUpdate({.channelPolicy = false, .refresh = false, .manual = manual});
        ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
        // The overlay may be destroyed after closing, and a new one could be allocated at the same
        // address. QPointer turns null on destruction, so the comparison below cannot mistake the
        // second offer for the first.
        QPointer<ui_kit::DialogOverlay> first = dialogs().front();
        first->close(std::nullopt);
        // The awaited check ends although the offer is about to return: the next offer comes from
        // a follow-up check outside this task and has to be spun for.
        ASSERT_TRUE(runTask(std::move(check)));
        ASSERT_TRUE(
            spinUntil([&] { return dialogs().size() == 1 && dialogs().front() != first.data(); }));
        EXPECT_TRUE(updating());

        // Nothing newer announced: after the next close an automatic check shows nothing and
        // a manual one says so.
        RemoteConfig::current().updateInfo["version"] = "0";
        QPointer<ui_kit::DialogOverlay> second = dialogs().front();
        // An explicit refusal is used here where the first close gave no answer; both lead to a
        // follow-up check.
        second->close(false);
        if (manual) {
            ASSERT_TRUE(spinUntil(
                [&] { return dialogs().size() == 1 && dialogs().front() != second.data(); }));
            dialogs().front()->close(std::nullopt);
        }
        // The next round must not start before the flag is cleared, since a check begun while it
        // is set does nothing.
        EXPECT_TRUE(spinUntil([&] { return !updating(); }));
        EXPECT_TRUE(spinUntil([&] { return dialogs().empty(); }));
    }
}

// On a store build, accepting a forced offer opens the store link and offers the update again.
TEST_F(UpdateCheckTest, AcceptingAForcedOfferOnAStoreBuildOpensTheLinkAndOffersItAgain) {
    services().registerInstance(std::make_unique<platform::PackageInfo>(
        platform::PackageInfo{QStringLiteral("KestroVPN"), QStringLiteral("2.0.0"),
                              QStringLiteral("1"), QStringLiteral("com.quorvane.macos")}));
    setDistributionChannel(QStringLiteral("macappstore"));
    // Guards the premise of the test: package information and channel together must make this a
    // store build before the accepted offer can be expected to open a link.
    ASSERT_TRUE(isStoreChannelBuild());
    // The recording launcher takes the place of the real one, so the test can count the opened
    // links without starting a browser.
    auto launcher = std::make_shared<platform::RecordingUrlLauncher>();
    engagement::setUrlLauncher(launcher);
    RemoteConfig::current().values = Json{{"update_all_channel", "force"}};
    RemoteConfig::current().updateInfo = Json{
        {"version", "99.0.0"}, {"force_version", "99.0.0"}, {"url", "https://store.example/app"}};
    auto check = checkForUpdate({.channelPolicy = true, .refresh = false, .manual = false});
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    QPointer<ui_kit::DialogOverlay> first = dialogs().front();
    first->close(true);
    ASSERT_TRUE(runTask(std::move(check)));
    ASSERT_EQ(launcher->launched().size(), 1);
    ASSERT_TRUE(
        spinUntil([&] { return dialogs().size() == 1 && dialogs().front() != first.data(); }));
    // No UpdatePopup under the host shows that accepting did not start the installer route.
    EXPECT_TRUE(host_.findChildren<UpdatePopup*>().isEmpty());

    // Once nothing newer is announced, the check after the next close offers nothing.
    RemoteConfig::current().updateInfo["version"] = "0";
    dialogs().front()->close(std::nullopt);
    EXPECT_TRUE(spinUntil([&] { return !updating(); }));
    // Still one launch: closing the repeated offer without an answer opened nothing further.
    EXPECT_EQ(launcher->launched().size(), 1);
    engagement::setUrlLauncher(nullptr);
}

// A build sold through the store of its channel opens the store link instead of the
// installer, once per acceptance.
TEST_F(UpdateCheckTest, AStoreChannelBuildOpensTheStoreLink) {
    services().registerInstance(std::make_unique<platform::PackageInfo>(
        platform::PackageInfo{QStringLiteral("KestroVPN"), QStringLiteral("2.0.0"),
                              QStringLiteral("1"), QStringLiteral("com.quorvane.macos")}));
    setDistributionChannel(QStringLiteral("macappstore"));
    ASSERT_TRUE(isStoreChannelBuild());
    auto launcher = std::make_shared<platform::RecordingUrlLauncher>();
    engagement::setUrlLauncher(launcher);
    // Unlike the forced case, accepting here ends the matter, so the flag is down once the task is
    // done and no further dialog has to be waited for.
    RemoteConfig::current().values = Json{{"update_all_channel", "check"}};
    RemoteConfig::current().updateInfo =
        Json{{"version", "99.0.0"}, {"url", "https://store.example/app"}};
    auto check = checkForUpdate({.channelPolicy = true, .refresh = false, .manual = false});
    ASSERT_TRUE(spinUntil([&] { return dialogs().size() == 1; }));
    dialogs().front()->close(true);
    ASSERT_TRUE(runTask(std::move(check)));
    ASSERT_EQ(launcher->launched().size(), 1);
    EXPECT_EQ(launcher->launched().front().toString(), "https://store.example/app?v=99.0.0");
    EXPECT_TRUE(host_.findChildren<UpdatePopup*>().isEmpty());
    EXPECT_FALSE(updating());
    engagement::setUrlLauncher(nullptr);
}

// The installer download against the test service's installer route.
class InstallerDownloadTest : public ::testing::Test {
protected:
    // The service's certificate authority is added to the trusted roots first, as the HTTPS
    // downloads depend on it. The routes share content_, so fields set later, here or in a test,
    // take effect without adding the routes again. The link is built after start(), from the
    // address the service then reports.
    void SetUp() override {
        service::addTrustedRootCertificates(
            QSslCertificate::fromPath(testservice::TestService::caCertificatePath()));
        testservice::addInstallerRoutes(service_.api(), content_);
        content_->signature = "signature bytes";
        ASSERT_TRUE(service_.start()) << service_.error().toStdString();
        link_ = service_.baseUrl().toString() +
                QString::fromLatin1(testservice::InstallerContent::kInstallerPath) +
                QStringLiteral("?v=9.0.0");
        path_ = prepareInstallerPath();
    }
    void TearDown() override { QDir(QFileInfo(path_).absolutePath()).removeRecursively(); }

    // Gives empty bytes when the file cannot be opened, so a missing file and an empty one look
    // the same to the caller.
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Whether the download raised, with its message.
    std::optional<std::string> failureOf(QString link) {
        std::optional<std::string> failure;
        // The lambda captures nothing and takes its strings by value: parameters are copied into
        // the coroutine frame and stay valid across the suspension, while captures would live in
        // the lambda object.
        auto guarded = [](QString to, QString path,
                          std::optional<std::string>* out) -> QCoro::Task<> {
            try {
                auto download = downloadInstaller(to, path, {});
                co_await download;
            } catch (const std::exception& error) {
                *out = error.what();
            }
        };
        EXPECT_TRUE(runTask(guarded(std::move(link), path_, &failure)));
        return failure;
    }

    testservice::TestService service_;
    std::shared_ptr<testservice::InstallerContent> content_ =
        std::make_shared<testservice::InstallerContent>();
    QString link_;
    QString path_;
};

TEST_F(InstallerDownloadTest, DownloadsThePackageWithProgressAndItsSignatureBeside) {
    std::vector<std::pair<qint64, qint64>> reports;
    ASSERT_TRUE(runTask(downloadInstaller(link_, path_, [&](qint64 received, qint64 total) {
        reports.emplace_back(received, total);
    })));
    EXPECT_EQ(read(path_), content_->package);
    EXPECT_EQ(read(path_ + ".sig"), "signature bytes");
    ASSERT_FALSE(reports.empty());
    // The last report must show completion, with the received count equal to the total and both
    // equal to the package size.
    EXPECT_EQ(reports.back(),
              std::make_pair(qint64(content_->package.size()), qint64(content_->package.size())));
    // Masks out all but the read bits of group and others; an empty result means neither may read
    // the package.
    EXPECT_EQ(QFileInfo(path_).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}

// One fault is switched on at a time and off again before the next, so that each failure has a
// single cause.
TEST_F(InstallerDownloadTest, FailuresRaiseWithTheirPrefix) {
    content_->missing = true;
    auto missing = failureOf(link_);
    ASSERT_TRUE(missing);
    // rfind with position 0 can match only at the very start, so the result 0 means the message
    // begins with the prefix; otherwise it is npos.
    EXPECT_EQ(missing->rfind("Failed to download installer: ", 0), 0u) << *missing;
    content_->missing = false;

    content_->dropMidway = true;
    EXPECT_TRUE(failureOf(link_));
    content_->dropMidway = false;

    // The package itself is served here, yet the download as a whole must fail without its
    // signature.
    content_->signatureMissing = true;
    EXPECT_TRUE(failureOf(link_));
    content_->signatureMissing = false;

    QString plain = link_;
    plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    EXPECT_TRUE(failureOf(plain));  // never over plain http
    // The missing, dropped and unsigned cases each reach the package route once, which makes 3.
    // The plain http attempt adds none, and a silent retry would raise the count.
    EXPECT_EQ(service_.hits(QString::fromLatin1(testservice::InstallerContent::kInstallerPath)), 3);
}

}  // namespace
}  // namespace kestro::core
