/*
 * Drives the app's update call through a pair of method channels to a helper daemon run by the
 * fixture, and checks the answer the app gets. UpdateHarness wires this up: app and update share
 * one messenger, and update reaches the daemon over its socket. A call goes through checked
 * arguments, then an installed and connected helper, then the package's installation, and the
 * error code tells where it stopped. Tests that install a package call sign() before starting the
 * daemon, and some then steer it with controls.
 */
#include "host/in_app_update.h"

#include "engine/engine_context.h"
#include "engine/method_channel.h"
#include "host/system/helper_installer.h"
#include "tests/host/helper_daemon_fixture.h"

#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTimer>

#include <gtest/gtest.h>
#include <unistd.h>

namespace kestro::host::testing {
namespace {

using namespace std::chrono_literals;
using kestro::testing::HelperDaemonProcess;
using kestro::testing::runTask;

// Lets the first steps succeed so that the failure comes from bless, whose returned text is the
// reason; an empty optional means success.
class FailingAuthorization : public HelperAuthorization {
public:
    bool createEmpty() override { return true; }
    bool acquireRight(const QString&) override { return true; }
    std::optional<QString> bless(const QString&) override { return QStringLiteral("no disk"); }
};

// An administrator who answers the installation prompt when the test lets them.
class GatedAuthorization : public HelperAuthorization {
public:
    GatedAuthorization(QString installPath, std::shared_ptr<QSemaphore> answer, int* prompts)
        : installPath_(std::move(installPath)), answer_(std::move(answer)), prompts_(prompts) {}
    bool createEmpty() override { return true; }
    bool acquireRight(const QString&) override {
        ++*prompts_;
        return true;
    }
    std::optional<QString> bless(const QString&) override {
        // Waits up to 30 seconds, so a test that does not release the semaphore gets an error and
        // not an endless wait. The empty file then left at the install path stands for the helper.
        if (!answer_->tryAcquire(1, 30000)) return QStringLiteral("no answer");
        QFile file(installPath_);
        file.open(QIODevice::WriteOnly);
        return std::nullopt;
    }

private:
    QString installPath_;
    std::shared_ptr<QSemaphore> answer_;
    int* prompts_;
};

bool openssl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    // False covers a program that did not start, one still running after ten seconds, and a
    // nonzero exit.
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

struct UpdateHarness {
    explicit UpdateHarness(InAppUpdateLimits limits = {}, bool installed = true) {
        site.installPath = daemon.path("installed-helper");
        // An empty file is enough for the helper to count as installed. Without it the first call
        // starts an installation, which FailingAuthorization makes fail.
        if (installed) {
            QFile file(site.installPath);
            file.open(QIODevice::WriteOnly);
        }
        site.connection.socketPath = daemon.socketPath();
        site.connection.trustedOwners = {::getuid()};
        site.connection.connectLimit = 1s;
        site.authorization = [] { return std::make_unique<FailingAuthorization>(); };
        update = std::make_unique<InAppUpdate>(site, shippedHelperVersion(), limits);
        // Same channel name and messenger as app below, but the host side, so app.call() arrives
        // at update.
        update->attachChannel(std::make_shared<engine::MethodChannel>(
            QString::fromLatin1(engine::kUpdateChannel), &messenger, engine::Side::Host));
    }
    engine::MethodResult call(const QVariant& arguments, const char* method = "inAppUpdate") {
        auto result = runTask(app.call(QString::fromLatin1(method), arguments));
        if (!result) return engine::MethodResult::failed(QStringLiteral("no answer in time"));
        return *result;
    }
    QVariantMap package(const char* name) const {
        return {{QStringLiteral("installerPath"), daemon.path(QString::fromLatin1(name))}};
    }
    // A signing key pinned in the daemon, and a package signed with it.
    bool sign() {
        const QString key = daemon.path("signing.pem");
        const QString pub = daemon.path("signing.pub");
        // The daemon is told only the path; the key is written there further down, before the
        // tests start the daemon.
        daemon.set("signing_key", pub);
        QFile file(daemon.path("kestro_mac.pkg"));
        if (!file.open(QIODevice::WriteOnly)) return false;
        file.write("installer payload");
        file.close();
        // The private key comes first, as the public key and the signature are made from it, and
        // the chain stops at the first failure. Ed25519 signs the message itself and not a digest
        // of it, hence -rawin. The signature goes beside the package, under its name plus .sig.
        return openssl({"genpkey", "-algorithm", "ed25519", "-out", key}) &&
               openssl({"pkey", "-in", key, "-pubout", "-out", pub}) &&
               openssl({"pkeyutl", "-sign", "-inkey", key, "-rawin", "-in",
                        daemon.path("kestro_mac.pkg"), "-out", daemon.path("kestro_mac.pkg.sig")});
    }

    // Members are destroyed in reverse order, so update goes before the messenger its channel
    // points to and before the daemon it talks to.
    HelperDaemonProcess daemon;
    HelperSite site;
    engine::Messenger messenger;
    engine::MethodChannel app{QString::fromLatin1(engine::kUpdateChannel), &messenger,
                              engine::Side::App};
    std::unique_ptr<InAppUpdate> update;
};

TEST(InAppUpdate, ArgumentsAndMethod) {
    UpdateHarness h;
    // The arguments must be a map that holds installerPath as a text and nothing else.
    const QVariant cases[] = {
        QVariant(),
        QVariant(QStringLiteral("path")),
        QVariantMap{{"installerPath", 3}},
        QVariantMap{{"installerPath", "/tmp/x.pkg"}, {"other", true}},
        QVariantMap{{"path", "/tmp/x.pkg"}},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.toString().toStdString());
        const auto result = h.call(arguments);
        ASSERT_TRUE(result.isError());
        EXPECT_EQ(result.channelError().code, QStringLiteral("INVALID_ARGUMENT"));
        EXPECT_EQ(result.channelError().message, QStringLiteral("Invalid arguments"));
    }
    EXPECT_TRUE(h.call(h.package("kestro_mac.pkg"), "install").isNotImplemented());
    EXPECT_FALSE(h.update->hasConnection());
}

TEST(InAppUpdate, SignedPackageInstallsOverOneReusedConnection) {
    UpdateHarness h;
    ASSERT_TRUE(h.sign());
    ASSERT_TRUE(h.daemon.start());
    for (int i = 0; i < 2; ++i) {
        const auto result = h.call(h.package("kestro_mac.pkg"));
        EXPECT_TRUE(result.isSuccess()) << result.channelError().message.toStdString();
        EXPECT_EQ(result.value(), QVariant());
    }
    EXPECT_EQ(h.daemon.operations().count("installed"), 2);
    EXPECT_TRUE(h.update->hasConnection());
}

TEST(InAppUpdate, UnsignedOrSwappedPackageFails) {
    UpdateHarness h;
    ASSERT_TRUE(h.sign());
    ASSERT_TRUE(h.daemon.start());
    // Copies the package without its .sig file. The swapped package below is the reverse: it has a
    // genuine signature, but one made over other bytes.
    QFile::copy(h.daemon.path("kestro_mac.pkg"), h.daemon.path("unsigned.pkg"));
    QFile swapped(h.daemon.path("swapped.pkg"));
    ASSERT_TRUE(swapped.open(QIODevice::WriteOnly));
    swapped.write("another payload");
    swapped.close();
    QFile::copy(h.daemon.path("kestro_mac.pkg.sig"), h.daemon.path("swapped.pkg.sig"));
    for (const char* name : {"unsigned.pkg", "swapped.pkg", "missing.pkg"}) {
        SCOPED_TRACE(name);
        const auto result = h.call(h.package(name));
        ASSERT_TRUE(result.isError());
        EXPECT_EQ(result.channelError().code, QStringLiteral("INSTALL_FAILED"));
        EXPECT_EQ(result.channelError().message, QStringLiteral("Installer failed"));
        EXPECT_FALSE(result.channelError().details.toString().isEmpty());
    }
    EXPECT_FALSE(h.daemon.operations().contains("installed"));

    // This package is properly signed, so the failure comes from the control, and its text must
    // reach details unchanged.
    h.daemon.control("inAppUpdate", {{"fail", "disk full"}});
    const auto forced = h.call(h.package("kestro_mac.pkg"));
    ASSERT_TRUE(forced.isError());
    EXPECT_EQ(forced.channelError().code, QStringLiteral("INSTALL_FAILED"));
    EXPECT_EQ(forced.channelError().details, QVariant(QStringLiteral("disk full")));
}

// A missing helper is installed off the main thread: the program runs on during the
// administrator's prompt, and calls made meanwhile wait for the one installation.
TEST(InAppUpdate, AMissingHelperIsInstalledOffTheMainThread) {
    UpdateHarness h({}, false);
    ASSERT_TRUE(h.sign());
    ASSERT_TRUE(h.daemon.start());
    auto answer = std::make_shared<QSemaphore>();
    int prompts = 0;
    h.site.authorization = [&h, answer, &prompts]() -> std::unique_ptr<HelperAuthorization> {
        return std::make_unique<GatedAuthorization>(h.site.installPath, answer, &prompts);
    };
    h.update = std::make_unique<InAppUpdate>(h.site, shippedHelperVersion());
    h.update->attachChannel(std::make_shared<engine::MethodChannel>(
        QString::fromLatin1(engine::kUpdateChannel), &h.messenger, engine::Side::Host));

    auto first = h.app.call(QStringLiteral("inAppUpdate"), h.package("kestro_mac.pkg"));
    auto second = h.app.call(QStringLiteral("inAppUpdate"), h.package("kestro_mac.pkg"));
    ASSERT_TRUE(kestro::testing::spinUntil([&] { return prompts == 1; }));
    bool ticked = false;
    // A zero timer fires only when this thread gets back to its event loop, so it shows that the
    // waiting bless runs elsewhere.
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(kestro::testing::spinUntil([&] { return ticked; }));  // the loop runs meanwhile
    EXPECT_TRUE(h.update->installing());
    EXPECT_FALSE(first.isReady());
    EXPECT_FALSE(second.isReady());

    // One permit, enough for one bless. A second installation would wait in vain and end with "no
    // answer".
    answer->release();
    // Both reach the helper, which runs one package of a caller at a time.
    int installed = 0;
    for (auto* call : {&first, &second}) {
        const auto result = runTask(std::move(*call));
        ASSERT_TRUE(result);
        if (result->isSuccess()) ++installed;
    }
    // One of the two may be refused while the helper is busy, so one or two successes are right,
    // as long as the daemon counted the same number.
    EXPECT_GE(installed, 1);
    EXPECT_EQ(h.daemon.operations().count("installed"), installed);
    EXPECT_EQ(prompts, 1);
    EXPECT_FALSE(h.update->installing());
    EXPECT_TRUE(h.update->hasConnection());
}

TEST(InAppUpdate, ConnectionFailures) {
    {
        UpdateHarness h({}, false);  // missing helper, installation fails
        // The package was not created, yet the error is about the helper: installing and
        // connecting come before the package is looked at.
        const auto result = h.call(h.package("kestro_mac.pkg"));
        ASSERT_TRUE(result.isError());
        EXPECT_EQ(result.channelError().code, QStringLiteral("XPC_CONNECTION_ERROR"));
        EXPECT_EQ(result.channelError().message,
                  QStringLiteral(
                      "Helper installation error. Error while installing the Helper: no disk"));
        EXPECT_FALSE(h.update->hasConnection());
    }
    {
        UpdateHarness h;  // installed, nothing serving: the connection is invalidated
        const auto result = h.call(h.package("kestro_mac.pkg"));
        ASSERT_TRUE(result.isError());
        EXPECT_EQ(result.channelError().code, QStringLiteral("xpc_connection_error"));
        EXPECT_FALSE(result.channelError().message.isEmpty());
        // The connection may be dropped a little after the answer arrives, so the test waits for
        // it.
        ASSERT_TRUE(kestro::testing::spinUntil([&] { return !h.update->hasConnection(); }));
        // The next call opens a new connection and reaches a daemon that came up since.
        ASSERT_TRUE(h.sign());
        ASSERT_TRUE(h.daemon.start());
        EXPECT_TRUE(h.call(h.package("kestro_mac.pkg")).isSuccess());
    }
}

TEST(InAppUpdate, SilentHelperTimesOutAndItsLateAnswerIsDropped) {
    InAppUpdateLimits limits;
    // The daemon answers after 800 ms, so the call gives up at 300 ms and the answer is due some
    // 500 ms later, within the 800 ms wait below.
    limits.installer = 300ms;
    UpdateHarness h(limits);
    ASSERT_TRUE(h.sign());
    ASSERT_TRUE(h.daemon.start());
    h.daemon.control("inAppUpdate", {{"delay_ms", 800}});
    const auto result = h.call(h.package("kestro_mac.pkg"));
    ASSERT_TRUE(result.isError());
    EXPECT_EQ(result.channelError().code, QStringLiteral("TIMEOUT"));
    EXPECT_EQ(result.channelError().message, QStringLiteral("Installer operation timed out"));
    kestro::testing::spinFor(800ms);  // the late answer arrives and changes nothing
    // With the delay still set, the next call would time out too. Its success shows that the
    // timeout and the late answer left later calls working.
    h.daemon.clearControls();
    EXPECT_TRUE(h.call(h.package("kestro_mac.pkg")).isSuccess());
}

}  // namespace
}  // namespace kestro::host::testing
