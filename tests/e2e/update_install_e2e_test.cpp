/*
 * Runs the update popup's install task end to end, with three outcomes: a good package, one
 * altered after signing, and one the service does not deliver. SetUp builds the chain in a fixed
 * order: routes and service, signature, daemon, host update object, then the globally set engine
 * context and URL launcher. The tests steer a run by editing `content_`, which the routes share,
 * and read the result from the popup, the daemon's operation list and the recorded launches.
 */
#include "app/core/base/execution_context.h"
#include "app/core/routing/app_router.h"
#include "app/core/startup/update_check.h"
#include "app/core/startup/update_popup.h"
#include "app/engagement/link_opener.h"
#include "app/platform/engine_host.h"
#include "app/platform/url_launcher.h"
#include "app/service/api_client.h"
#include "engine/engine_context.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "host/in_app_update.h"
#include "host/system/helper_installer.h"
#include "tests/host/helper_daemon_fixture.h"
#include "tests/support/run_task.h"
#include "testservice/installer_routes.h"
#include "testservice/test_service.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslCertificate>

#include <gtest/gtest.h>
#include <unistd.h>

namespace kestro::testing {
namespace {

using namespace std::chrono_literals;

bool runOpenssl(const QStringList& arguments) {
    QProcess process;
    // Fails when the program cannot start, runs longer than ten seconds or exits with a code other
    // than 0. A process still running after the timeout is killed by QProcess's destructor.
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

// Grants both rights but answers `bless` with an error text, so a run that tried to put a new
// helper in place would not get past that step.
class RefusingAuthorization : public host::HelperAuthorization {
public:
    bool createEmpty() override { return true; }
    bool acquireRight(const QString&) override { return true; }
    std::optional<QString> bless(const QString&) override { return QStringLiteral("no disk"); }
};

// The popup's install road: the test service's installer download, the host's update
// channel, and the helper daemon stand-in with a pinned signing key.
class UpdateInstallEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        service::addTrustedRootCertificates(
            QSslCertificate::fromPath(testservice::TestService::caCertificatePath()));
        testservice::addInstallerRoutes(service_.api(), content_);
        ASSERT_TRUE(service_.start()) << service_.error().toStdString();
        // Has to come before the daemon starts: it also sets the daemon's `signing_key` and writes
        // the public key file that setting points to.
        ASSERT_TRUE(signPackage());
        ASSERT_TRUE(daemon_.start());
        site_.installPath = daemon_.path("installed-helper");
        QFile installed(site_.installPath);
        // Opening for writing creates an empty file, so something exists at the helper's install
        // path.
        ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
        site_.connection.socketPath = daemon_.socketPath();
        site_.connection.trustedOwners = {::getuid()};
        site_.connection.connectLimit = 2s;
        site_.authorization = [] { return std::make_unique<RefusingAuthorization>(); };
        update_ = std::make_unique<host::InAppUpdate>(site_, host::shippedHelperVersion());
        update_->attachChannel(std::make_shared<engine::MethodChannel>(
            QString::fromLatin1(engine::kUpdateChannel), &messenger_, engine::Side::Host));
        engineContext_.messenger = &messenger_;
        platform::setEngineContext(&engineContext_);
        engagement::setUrlLauncher(launcher_);
        link_ = service_.baseUrl().toString() +
                QString::fromLatin1(testservice::InstallerContent::kInstallerPath) +
                QStringLiteral("?v=9.0.0");
    }
    void TearDown() override {
        // The engine context is a raw pointer to a fixture member, so it is cleared before the
        // fixture goes away. GoogleTest calls TearDown even after a fatal failure in SetUp.
        platform::setEngineContext(nullptr);
        engagement::setUrlLauncher(nullptr);
    }

    // A key pinned in the daemon, and the served package signed with it.
    bool signPackage() {
        const QString key = daemon_.path("signing.pem");
        const QString pub = daemon_.path("signing.pub");
        const QString package = daemon_.path("package.bin");
        // Only the path is handed over here; the file itself appears with the second openssl call
        // below.
        daemon_.set("signing_key", pub);
        QFile file(package);
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write(content_->package);
        // Closing flushes QFile's buffer. openssl reads the package from disk and could otherwise
        // sign incomplete content.
        file.close();
        // Each later call needs the key file of the first, and `||` stops at the first failure.
        // `-rawin` passes the message itself and not a digest, as Ed25519 signing requires.
        if (!runOpenssl({"genpkey", "-algorithm", "ed25519", "-out", key}) ||
            !runOpenssl({"pkey", "-in", key, "-pubout", "-out", pub}) ||
            !runOpenssl({"pkeyutl", "-sign", "-inkey", key, "-rawin", "-in", package, "-out",
                         package + ".sig"})) {
            return false;
        }
        QFile signature(package + ".sig");
        if (!signature.open(QIODevice::ReadOnly)) return false;
        content_->signature = signature.readAll();
        return true;
    }

    // Runs the popup's install to its end; the popup is left for the test to read.
    void install(core::UpdatePopup& popup) {
        ASSERT_TRUE(runTask(core::installUpdate(QPointer<core::UpdatePopup>(&popup)), 30s));
    }

    core::ExecutionContext context_{QStringLiteral("update-install")};
    core::ExecutionContext::Scope scope_{context_};
    testservice::TestService service_;
    std::shared_ptr<testservice::InstallerContent> content_ =
        std::make_shared<testservice::InstallerContent>();
    HelperDaemonProcess daemon_;
    host::HelperSite site_;
    // Declared before `update_`, whose channel is built on its address: members are destroyed in
    // reverse order, so `update_` goes first.
    engine::Messenger messenger_;
    engine::EngineContext engineContext_;
    std::unique_ptr<host::InAppUpdate> update_;
    std::shared_ptr<platform::RecordingUrlLauncher> launcher_ =
        std::make_shared<platform::RecordingUrlLauncher>();
    QString link_;
};

TEST_F(UpdateInstallEndToEnd, SignedInstallerIsInstalledByTheHelper) {
    core::UpdatePopup popup(QStringLiteral("Update"), link_, 30s);
    install(popup);
    EXPECT_FALSE(popup.failed());
    EXPECT_EQ(popup.percent(), 100.0);
    EXPECT_TRUE(popup.timerRunning());
    // The record is made in another process, so the test polls for it instead of reading the list
    // once.
    EXPECT_TRUE(spinUntil([&] { return daemon_.operations().contains("installed"); }));
    EXPECT_TRUE(launcher_->launched().isEmpty());
}

TEST_F(UpdateInstallEndToEnd, TamperedInstallerIsRefusedAndTheLinkOpensOnce) {
    content_->package[10] = 'X';  // no longer what was signed
    core::UpdatePopup popup(QStringLiteral("Update"), link_, 30s);
    install(popup);
    EXPECT_TRUE(popup.failed());
    EXPECT_EQ(popup.messageKey(), QStringLiteral("update_ota_install_error"));
    EXPECT_FALSE(popup.timerRunning());  // the web download button is shown at once
    EXPECT_FALSE(daemon_.operations().contains("installed"));
    ASSERT_TRUE(spinUntil([&] { return launcher_->launched().size() == 1; }));
    EXPECT_EQ(launcher_->launched().front().toString(QUrl::FullyEncoded), link_);
    popup.fail(QStringLiteral("update_ota_install_error"));  // a later failure opens nothing
    // Gives a second launch 50 ms of event loop to show up; checked at once, the count could miss
    // a queued one.
    spinFor(50ms);
    EXPECT_EQ(launcher_->launched().size(), 1);
}

TEST_F(UpdateInstallEndToEnd, MissingDownloadShowsTheDownloadError) {
    // Set after the routes were registered; the change reaches them through the shared content
    // object.
    content_->missing = true;
    core::UpdatePopup popup(QStringLiteral("Update"), link_, 30s);
    install(popup);
    EXPECT_EQ(popup.messageKey(), QStringLiteral("update_ota_download_error"));
}

}  // namespace
}  // namespace kestro::testing
