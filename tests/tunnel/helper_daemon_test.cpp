/*
 * Starts the helper daemon and sends it requests through the host's own connection, and once
 * through a raw socket, to pin down reply order, refusals, loss of the daemon and installation.
 * Handlers and replies write short words into a shared Seen list from the connection's thread,
 * while the test thread polls that list with spinUntil and then compares it. Settings and controls
 * given before start() are the ones the daemon begins with. The last test instead installs a copy
 * of the shipped daemon and talks to that.
 */
#include "host/helper_tool_link.h"
#include "host/system/helper_installer.h"
#include "host/system/xpc_connection.h"
#include "tests/host/helper_daemon_fixture.h"
#include "tests/tunnel/helper_test_clients.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro::host {
namespace {

using namespace std::chrono_literals;
using kestro::testing::HelperDaemonProcess;
using kestro::testing::HelperProgram;
using kestro::testing::spinUntil;
using namespace daemon_testing;

// Sends seven requests without waiting between them, so the order of the replies is decided by the
// daemon and the connection, not by the test.
TEST(HelperDaemon, RepliesArriveInSendOrder) {
    HelperDaemonProcess daemon;
    ASSERT_TRUE(daemon.start());
    auto seen = std::make_shared<Seen>();
    auto connection = connectTo(daemon, seen);
    auto proxy = proxyOf(*connection, seen);
    proxy->access("/somewhere/else.so", [seen](bool granted, QString, QString) {
        seen->add(granted ? "granted" : "refused");
    });
    // The counter is captured by value because the replies come on another thread, when the loop
    // may already have moved on or ended.
    for (int i = 0; i < 5; ++i) {
        proxy->setRule("", QString::number(i), [seen, i] { seen->add(QString::number(i)); });
    }
    proxy->getTunnelVersion("", [seen](QString version) { seen->add(version); });
    // One access reply, five rule replies and one version make 7. Waiting for the count and then
    // comparing the whole list catches a swapped reply as well as a wrong one.
    ASSERT_TRUE(spinUntil([&] { return seen->all().size() == 7; }));
    // The caller's core path is ignored: the configured core answers.
    EXPECT_EQ(seen->all(), (QStringList{"granted", "0", "1", "2", "3", "4", "1.4.2"}));
    // The expected pair belongs to the last pass of the loop, where i is 4.
    EXPECT_EQ(daemon.argumentsOf("setRule"), (QStringList{"", "4"}));
}

TEST(HelperDaemon, ConfiguredCoreThatDoesNotLoadRefusesAccess) {
    HelperDaemonProcess daemon;
    // The configured path names a file that does not exist, while the request below names the
    // libcore.so of the build. A refusal therefore shows that the configured path decides.
    daemon.set("core_path", daemon.path("no-such-core.so"));
    ASSERT_TRUE(daemon.start());
    auto seen = std::make_shared<Seen>();
    auto connection = connectTo(daemon, seen);
    proxyOf(*connection, seen)
        ->access(kestro::testing::binDir() + "/libcore.so", [seen](bool granted, QString, QString) {
            seen->add(granted ? "granted" : "refused");
        });
    ASSERT_TRUE(spinUntil([&] { return !seen->all().isEmpty(); }));
    EXPECT_EQ(seen->all(), QStringList{"refused"});
}

TEST(HelperDaemon, PeerNotAllowedIsCutOffAndTheConnectionInvalidated) {
    HelperDaemonProcess daemon(HelperProgram::Installed);
    // The uid after the test's own is the sole one allowed, so this process is a peer the daemon
    // has to turn away.
    daemon.set("allowed_uids", QJsonArray{qint64(::getuid()) + 1});
    ASSERT_TRUE(daemon.start());
    auto seen = std::make_shared<Seen>();
    auto connection = connectTo(daemon, seen);
    auto proxy = proxyOf(*connection, seen);
    // Exit is the telling request here: had it been carried out, the daemon would be gone and the
    // running() checks below would fail.
    proxy->exitHelper([seen] { seen->add("exited"); });
    // Two events are due: the proxy's error for the unanswered message, then the connection's
    // invalidation.
    ASSERT_TRUE(spinUntil([&] { return seen->all().size() == 2; }));
    EXPECT_EQ(seen->all(), (QStringList{"error", "invalidated"}));
    // Invalidated for good: later messages fail at once, with no second invalidation.
    proxyOf(*connection, seen)->getStatus([seen](bool) { seen->add("status"); });
    // The third event has to be the error of the new message. A repeated "invalidated" arriving in
    // its place would fail the comparison of the last entry.
    ASSERT_TRUE(spinUntil([&] { return seen->all().size() == 3; }));
    EXPECT_EQ(seen->all().last(), QStringLiteral("error"));
    EXPECT_TRUE(daemon.running());
    // A raw peer that skips the client's checks is cut off the same way.
    RawClient raw(daemon.socketPath());
    ASSERT_TRUE(raw.connected());
    raw.send(
        encodeHelperFrame(encodeHelperRequest(HelperRequest{1, HelperOperation::ExitHelper, {}})));
    // Waits up to five seconds for the daemon to close its end; the check after it shows that the
    // daemon dropped the peer and did not exit.
    EXPECT_TRUE(raw.waitForHangUp(5s));
    EXPECT_TRUE(daemon.running());
}

TEST(HelperDaemon, SocketFolderOthersCanWriteIsRefusedByBothEnds) {
    HelperDaemonProcess daemon;
    const QString folder = QFileInfo(daemon.socketPath()).absolutePath();
    // Mode 0777 lets group and others write to the folder, which is enough to make the start fail.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    EXPECT_FALSE(daemon.start()) << "the daemon must not serve from a folder others can write";
    daemon.stop();

    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    ASSERT_TRUE(daemon.start());
    // Mode 0722 keeps full rights for the owner and gives group and others the write bit. It is
    // set after a successful start, so from here on it is the client's own check that is under
    // test.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0722), 0);
    EXPECT_FALSE(untrustedSocketReason(daemon.socketPath(), {::getuid()}).isEmpty());
    auto seen = std::make_shared<Seen>();
    auto connection = connectTo(daemon, seen);
    proxyOf(*connection, seen)->getStatus([seen](bool) { seen->add("status"); });
    // Waits for the invalidation by name and not by count, since the error of the pending message
    // is recorded in the same list.
    ASSERT_TRUE(spinUntil([&] { return seen->all().contains("invalidated"); }));
    EXPECT_FALSE(seen->all().contains("status"));
    // An empty operation list shows that the client gave up before its request was carried out by
    // the daemon.
    EXPECT_TRUE(daemon.operations().isEmpty());
    // Owned by someone else than the expected user.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    // The folder is back at 0700 and just the expected owner differs between these two calls, so
    // the pair isolates the ownership check from the mode check.
    EXPECT_FALSE(untrustedSocketReason(daemon.socketPath(), {::getuid() + 1}).isEmpty());
    EXPECT_TRUE(untrustedSocketReason(daemon.socketPath(), {::getuid()}).isEmpty());
}

TEST(HelperDaemon, DeathAfterAReplyInterruptsAndTheNextMessageReachesTheRestart) {
    HelperDaemonProcess daemon;
    ASSERT_TRUE(daemon.start());
    auto seen = std::make_shared<Seen>();
    auto connection = connectTo(daemon, seen);
    auto proxy = proxyOf(*connection, seen);
    proxy->getStatus([seen](bool) { seen->add("status"); });
    // The first reply must be in before the daemon dies. That is what makes the loss an
    // interruption here and an invalidation in the next test.
    ASSERT_TRUE(spinUntil([&] { return seen->all().size() == 1; }));
    // Given to a daemon that is already running: it exits on iosOff, so that message stays
    // unanswered.
    daemon.control("iosOff", {{"exit", true}});
    proxy->iosOff("", [seen] { seen->add("off"); });
    ASSERT_TRUE(spinUntil([&] { return seen->all().contains("interrupted"); }));
    // Read as soon as the interruption is seen, so the pending message has to fail before the
    // interruption handler runs.
    EXPECT_TRUE(seen->all().contains("error"));
    EXPECT_FALSE(seen->all().contains("invalidated"));

    daemon.clearControls();
    daemon.stop();
    ASSERT_TRUE(daemon.start());
    // The same connection object is used again without another resume(); a message sent after the
    // restart is enough to reach the new daemon.
    proxyOf(*connection, seen)->getStatus([seen](bool) { seen->add("status again"); });
    ASSERT_TRUE(spinUntil([&] { return seen->all().contains("status again"); }));
}

TEST(HelperDaemon, DeathBeforeAnyReplyInvalidates) {
    HelperDaemonProcess daemon;
    // Set before the start, so the very first message ends the daemon and the connection has no
    // reply behind it.
    daemon.control("getStatus", {{"exit", true}});
    ASSERT_TRUE(daemon.start());
    auto seen = std::make_shared<Seen>();
    auto connection = connectTo(daemon, seen);
    proxyOf(*connection, seen)->getStatus([seen](bool) { seen->add("status"); });
    ASSERT_TRUE(spinUntil([&] { return seen->all().contains("invalidated"); }));
    // The same two events, in the same order, as for a peer that is not allowed.
    EXPECT_EQ(seen->all(), (QStringList{"error", "invalidated"}));
}

TEST(HelperDaemon, InstallerOfAnotherProcessIsRefused) {
    HelperDaemonProcess daemon;
    ASSERT_TRUE(daemon.start());
    auto seen = std::make_shared<Seen>();
    auto connection = connectTo(daemon, seen);
    // The pid passed is one past the test's own, so it names a process other than the caller. The
    // reply holds an error when refused and is empty on success.
    proxyOf(*connection, seen)
        ->inAppUpdate(daemon.path("kestro_mac.pkg"), ::getpid() + 1,
                      [seen](std::optional<HelperError> error) {
                          seen->add(error ? error->description : QStringLiteral("installed"));
                      });
    ASSERT_TRUE(spinUntil([&] { return !seen->all().isEmpty(); }));
    EXPECT_EQ(seen->all(), QStringList{kRefusedPackage});
}

// Test controls belong to the test build: the installed program serves as it always does.
TEST(HelperTestControls, InstalledProgramHasNone) {
    HelperDaemonProcess daemon(HelperProgram::Installed);
    // Both controls change the outcome visibly if they are obeyed: the first would end the daemon
    // on getStatus, the second would turn "granted" into "refused".
    daemon.control("getStatus", {{"exit", true}});
    daemon.control("access", {{"refuse", true}});
    ASSERT_TRUE(daemon.start());
    auto seen = std::make_shared<Seen>();
    auto connection = connectTo(daemon, seen);
    auto proxy = proxyOf(*connection, seen);
    proxy->getStatus([seen](bool) { seen->add("status"); });
    proxy->access(
        "", [seen](bool granted, QString, QString) { seen->add(granted ? "granted" : "refused"); });
    ASSERT_TRUE(spinUntil([&] { return seen->all().size() == 2; }));
    EXPECT_EQ(seen->all(), (QStringList{"status", "granted"}));
    EXPECT_TRUE(daemon.running());
    // The installed program leaves no record file of its calls either.
    EXPECT_FALSE(QFile::exists(daemon.recordPath()));
}

// The test build reads its configuration once; its controls change only through its input.
TEST(HelperTestControls, ConfigurationIsReadOnceAtStart) {
    HelperDaemonProcess daemon;
    daemon.control("getVersion", {{"version", "7"}, {"build", "7"}});
    ASSERT_TRUE(daemon.start());
    // Each call opens a new connection with its own Seen, so an answer cannot be left over from an
    // earlier call. A timeout gives "no answer", which fails the comparison with a readable text.
    const auto version = [&daemon] {
        auto seen = std::make_shared<Seen>();
        auto connection = connectTo(daemon, seen);
        proxyOf(*connection, seen)->getVersion([seen](QString version, QString build) {
            seen->add(version + "/" + build);
        });
        return spinUntil([&] { return !seen->all().isEmpty(); }) ? seen->all().constFirst()
                                                                 : QStringLiteral("no answer");
    };
    {
        // A file caught half-written while it is being replaced.
        QFile file(daemon.configPath());
        // Truncating first leaves the file with nothing but the broken JSON. The inner block
        // closes it before the next question is asked.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"controls": {"getVer)");
    }
    EXPECT_EQ(version(), QStringLiteral("7/7"));
    // The new control replaces the old one as a whole: it names just the build, so the version
    // returns to 1.0.0 and the earlier "7" is gone.
    daemon.control("getVersion", {{"build", "8"}});
    EXPECT_EQ(version(), QStringLiteral("1.0.0/8"));
}

// Blessing into the user's own folder: the shipped daemon copies itself and serves there.
TEST(HelperBlessing, InstallsTheShippedDaemonAndItServes) {
    HelperDaemonProcess place;  // only its folder and socket path are used
    const QString target = place.path("installed/com.nettlewick.app.helper");
    // Checked before anything is installed, so the test stops here if the target is not counted as
    // the user's own folder.
    ASSERT_TRUE(BlessingAuthorization::inUsersOwnFolders(target));
    HelperSite site;
    site.installPath = target;
    site.connection.socketPath = place.socketPath();
    site.connection.trustedOwners = {::getuid()};
    const QStringList arguments{"--socket",    place.socketPath(),
                                "--core",      kestro::testing::binDir() + "/libcore.so",
                                "--allow-uid", QString::number(::getuid())};
    // A factory, so that an installation can make its own authorization. It captures copies of the
    // target and the arguments.
    site.authorization = [target, arguments] {
        return std::make_unique<BlessingAuthorization>(BlessingAuthorization::Setup{
            kestro::testing::binDir() + "/kestro-helper", target, arguments});
    };
    // An empty result means success; otherwise it holds the error of the step that failed.
    ASSERT_FALSE(installHelper(site).has_value());
    EXPECT_TRUE(QFileInfo(target).isExecutable());

    auto seen = std::make_shared<Seen>();
    auto connection = makeHelperConnection(site, nullptr, nullptr);
    auto proxy = connection->remoteObjectProxy([seen](const QString&) { seen->add("error"); });
    proxy->getVersion([seen](QString version, QString build) { seen->add(version + "/" + build); });
    ASSERT_TRUE(spinUntil([&] { return !seen->all().isEmpty(); }));
    EXPECT_EQ(seen->all(),
              QStringList{shippedHelperVersion().ver + "/" + shippedHelperVersion().bld});
    // The copy took its own core along and loads nothing from the shipped program's folder.
    const QString installedCore = QFileInfo(target).absolutePath() + "/libcore.so";
    EXPECT_TRUE(QFileInfo(installedCore).isFile());
    proxy->access("", [seen](bool granted, QString, QString why) {
        // Records the reason on refusal, so a failed comparison shows why the core was not
        // granted.
        seen->add(granted ? QStringLiteral("granted") : why);
    });
    ASSERT_TRUE(spinUntil([&] { return seen->all().size() == 2; }));
    EXPECT_EQ(seen->all().last(), QStringLiteral("granted"));
    // The fixture did not start this daemon, so the test ends it through its own protocol.
    proxy->exitHelper([seen] { seen->add("exited"); });
    ASSERT_TRUE(spinUntil([&] { return seen->all().contains("exited"); }));

    // A shipped daemon that is missing fails the first step.
    const QString nothing = place.path("nothing");
    // Just the source path changes, to a file that does not exist; target and arguments stay as
    // they were.
    site.authorization = [nothing, target, arguments] {
        return std::make_unique<BlessingAuthorization>(
            BlessingAuthorization::Setup{nothing, target, arguments});
    };
    const auto error = installHelper(site);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->description(),
              "Helper installation error. Unable to get a valid empty authorization reference "
              "to load Helper daemon");
}

}  // namespace
}  // namespace kestro::host
