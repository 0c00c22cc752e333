// The installed helper daemon against callers and files it must not trust.
#include "tests/host/helper_daemon_fixture.h"
#include "tests/tunnel/helper_test_clients.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro::host {
namespace {

using kestro::testing::HelperDaemonProcess;
using kestro::testing::HelperProgram;
using kestro::testing::spinUntil;
using namespace daemon_testing;

// Files are handed to this id only when the tests run as root, whose id is 0, so it differs from
// the id of the test process.
constexpr uid_t kOtherUser = 65534;

// chmod ignores the umask, so the file ends up with exactly this mode, including a sticky bit if
// one is given.
bool setMode(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}
// Changes owner and group together, and lchown acts on a link itself instead of on its target.
bool giveAway(const QString& path) {
    return ::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0;
}
bool makeLink(const QString& target, const QString& link) { return QFile::link(target, link); }
// Files of another user can only be made by root; elsewhere those cases are skipped.
bool canGiveAway() { return ::geteuid() == 0; }

// How a case lays out the file under test; it returns the path to configure, or an empty
// path when this user cannot build the case.
using Arrange = std::function<QString(HelperDaemonProcess&, const QString& good)>;

struct TrustCase {
    // Also compared as text: the configuration test skips "a relative path" by this name, so the
    // two must change together.
    const char* name;
    Arrange arrange;
    const char* reason;  // what the daemon's refusal says; empty: the file is trusted
};

// The same layouts for every file the daemon runs or believes; `good` is a trusted file in
// the folder "lib" of the daemon's temporary folder.
std::vector<TrustCase> trustCases() {
    return {
        {"its own file", [](auto&, const QString& good) { return good; }, ""},
        {"a file others may write",
         [](auto&, const QString& good) { return setMode(good, 0666) ? good : QString(); },
         "writable by group or others"},
        {"a file its group may write",
         [](auto&, const QString& good) { return setMode(good, 0664) ? good : QString(); },
         "writable by group or others"},
        {"a file in a folder others may write",
         [](auto&, const QString& good) {
             // The file keeps its own mode. Whoever can write to the folder could still replace
             // the file by renaming another over it.
             return setMode(QFileInfo(good).absolutePath(), 0777) ? good : QString();
         },
         "writable by group or others"},
        {"a file in a folder others may write, two levels up",
         [](HelperDaemonProcess& d, const QString& good) {
             QDir().mkpath(d.path("a/b"));
             const QString deep = d.path("a/b/") + QFileInfo(good).fileName();
             // Mode 0757 gives others write access to "a", while the folder "b" that holds the
             // file is left alone. Checking only the direct parent would miss it, although "b"
             // could be swapped as a whole.
             return QFile::rename(good, deep) && setMode(d.path("a"), 0757) ? deep : QString();
         },
         "writable by group or others"},
        {"a file in a shared folder with the sticky bit",
         [](HelperDaemonProcess& d, const QString& good) {
             QDir().mkpath(d.path("shared"));
             const QString moved = d.path("shared/") + QFileInfo(good).fileName();
             // With the sticky bit in 01777, other users cannot rename or delete entries that are
             // not theirs. This is why a folder writable by everyone is accepted here and refused
             // above.
             return setMode(d.path("shared"), 01777) && QFile::rename(good, moved) ? moved
                                                                                   : QString();
         },
         ""},
        {"a symbolic link to the file",
         [](HelperDaemonProcess& d, const QString& good) {
             // The target is the untouched good file, so the link is the one thing left to refuse.
             return makeLink(good, d.path("link")) ? d.path("link") : QString();
         },
         "symbolic link"},
        {"a file in a folder reached through a symbolic link",
         [](HelperDaemonProcess& d, const QString& good) {
             const QString folder = QFileInfo(good).absolutePath();
             // The last part of this path is a regular file and only the folder before it is a
             // link, so looking at the file alone would not find it.
             return makeLink(folder, d.path("linked"))
                        ? d.path("linked/") + QFileInfo(good).fileName()
                        : QString();
         },
         "symbolic link"},
        {"a file of another user",
         [](auto&, const QString& good) {
             return canGiveAway() && giveAway(good) ? good : QString();
         },
         "owned by"},
        {"a file in a folder of another user",
         [](auto&, const QString& good) {
             // The file stays with its first owner, but the owner of a folder can replace what is
             // in it.
             return canGiveAway() && giveAway(QFileInfo(good).absolutePath()) ? good : QString();
         },
         "owned by"},
        {"a relative path", [](auto&, const QString& good) { return QStringLiteral("lib/x"); },
         "absolute"},
    };
}

// The daemon has to start in every case; an unacceptable core shows when a client asks for access,
// and the refusal carries the reason to that client.
TEST(HelperDaemonTrust, LoadsItsCoreOnlyFromAFileOthersCannotChange) {
    for (const auto& c : trustCases()) {
        SCOPED_TRACE(c.name);
        HelperDaemonProcess daemon(HelperProgram::Installed);
        const QString core = c.arrange(daemon, daemon.corePath());
        if (core.isEmpty()) continue;
        // The path is configured before start(), so the daemon runs with the arranged file from
        // its first moment.
        daemon.set("core_path", core);
        ASSERT_TRUE(daemon.start());
        auto seen = std::make_shared<Seen>();
        auto connection = connectTo(daemon, seen);
        // Both outcomes land in the same list, so the wait below ends on a grant or on a refusal.
        // The callback shares ownership of the list and may run late without harm.
        proxyOf(*connection, seen)->access("", [seen](bool granted, QString, QString reason) {
            seen->add(granted ? QStringLiteral("granted") : reason);
        });
        ASSERT_TRUE(spinUntil([&] { return !seen->all().isEmpty(); }));
        if (*c.reason == '\0') {
            EXPECT_EQ(seen->all().constFirst().toStdString(), "granted");
        } else {
            EXPECT_THAT(seen->all().constFirst().toStdString(), ::testing::HasSubstr(c.reason));
        }
    }
}

// Here too the daemon starts whatever the key looks like. The caller learns only that the package
// was not installed; the reason is looked for in the daemon's own error output.
TEST(HelperDaemonTrust, BelievesOnlyASigningKeyOthersCannotChange) {
    for (const auto& c : trustCases()) {
        SCOPED_TRACE(c.name);
        HelperDaemonProcess daemon(HelperProgram::Installed);
        ASSERT_TRUE(makeSigningKey(daemon.path("lib")));
        // Signed before the case is arranged, because arranging may move the public key or change
        // its folder.
        ASSERT_TRUE(writeSignedPackage(daemon.path("lib"), daemon.path("kestro_mac.pkg"), "new"));
        const QString key = c.arrange(daemon, daemon.path("lib/signing.pub"));
        if (key.isEmpty()) continue;
        daemon.set("signing_key", key);
        ASSERT_TRUE(daemon.start());
        auto seen = std::make_shared<Seen>();
        auto connection = connectTo(daemon, seen);
        const QString outcome = installOutcome(*connection, daemon.path("kestro_mac.pkg"));
        if (*c.reason == '\0') {
            EXPECT_EQ(outcome.toStdString(), "installed");
        } else {
            EXPECT_NE(outcome.toStdString(), "installed");
            // The error output reaches the test separately from the reply, so it may still be on
            // its way when the outcome is known.
            EXPECT_TRUE(spinUntil([&] { return daemon.errors().contains(c.reason); }))
                << daemon.errors().toStdString();
        }
    }
}

// Unlike the core and the key, the configuration is judged at startup, so the refusal is a daemon
// that does not start.
TEST(HelperDaemonTrust, RefusesToStartFromAConfigurationOthersCanChange) {
    for (const auto& c : trustCases()) {
        SCOPED_TRACE(c.name);
        // A relative name is the starter's to resolve, in the folder it starts the daemon in.
        if (QString::fromLatin1(c.name) == QLatin1String("a relative path")) continue;
        HelperDaemonProcess daemon(HelperProgram::Installed);
        const QString inLib = daemon.path("lib/helper.json");
        // The copy goes into "lib" because the layouts expect their good file there; some of them
        // change the folder around it.
        ASSERT_TRUE(QFile::copy(daemon.configPath(), inLib));
        const QString config = c.arrange(daemon, inLib);
        if (config.isEmpty()) continue;
        const bool started = daemon.startWith(config);
        if (*c.reason == '\0') {
            EXPECT_TRUE(started) << daemon.errors().toStdString();
        } else {
            EXPECT_FALSE(started);
            EXPECT_THAT(daemon.errors().toStdString(), ::testing::HasSubstr(c.reason));
        }
    }
}

// An allowed user id past uid_t must not wrap to another user (4294967296 is root's 0).
TEST(HelperDaemonTrust, RefusesToStartWithAnAllowedUserPastTheUserIds) {
    HelperDaemonProcess daemon(HelperProgram::Installed);
    // A JSON number is a double here and holds this value exactly. It is one more than 4294967295,
    // the largest number that fits in 32 bits.
    daemon.set(QStringLiteral("allowed_uids"), QJsonArray{4294967296.0});
    EXPECT_FALSE(daemon.start());
    // The message must name the setting, so a start that fails for another cause does not count.
    EXPECT_THAT(daemon.errors().toStdString(), ::testing::HasSubstr("allowed_uids"));
}

// What a caller names is opened only as a regular file of the caller's own and of a sane
// size. Every refusal reads the same, so the answers tell nothing about files the caller
// cannot see, and none of them holds up another client.
TEST(HelperDaemonHostile, PackagesThatAreNotTheCallersOwnFilesAreRefusedAlike) {
    HelperDaemonProcess daemon(HelperProgram::Installed);
    const QString keys = daemon.path("lib");
    ASSERT_TRUE(makeSigningKey(keys));
    daemon.set("signing_key", keys + "/signing.pub");
    // Small enough that a case can exceed it cheaply: 8192 bytes of payload are already twice the
    // limit.
    daemon.set("limits", QJsonObject{{"package_bytes", 4096}});
    ASSERT_TRUE(daemon.start());
    auto seen = std::make_shared<Seen>();
    auto installer = connectTo(daemon, seen);
    // A second connection that takes no part in the installs. If the daemon blocked on one
    // caller's file, its status requests would go unanswered.
    auto other = connectTo(daemon, seen);
    const QString folder = daemon.path("caller");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here.
    const auto fifo = [](const QString& path) {
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    };
    // Growing the file without writing gives it the full size while taking up hardly any disk
    // space.
    const auto sparse = [](const QString& path, qint64 size) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.resize(size);
    };

    struct Case {
        const char* name;
        std::function<QString()> arrange;  // the path to hand over; empty: cannot be built here
    };
    const QString good = folder + "/kestro_mac.pkg";
    // These functions run later, inside the loop, after the good package exists. The symbolic link
    // case depends on that, since it copies the good package's signature.
    const Case cases[] = {
        {"a FIFO", [&] { return fifo(folder + "/fifo.pkg") ? folder + "/fifo.pkg" : QString(); }},
        {"a FIFO as the signature",
         [&] {
             const QString path = folder + "/late.pkg";
             // The package is in order and its signature is swapped for a FIFO, so the second file
             // needs the same care as the first.
             return writeSignedPackage(keys, path, "payload") && QFile::remove(path + ".sig") &&
                            fifo(path + ".sig")
                        ? path
                        : QString();
         }},
        {"a symbolic link to the caller's signed package",
         [&] {
             const QString link = folder + "/link.pkg";
             // The signature is a real copy beside the link, which leaves the link as the only
             // irregular part.
             return QFile::link(good, link) && QFile::copy(good + ".sig", link + ".sig")
                        ? link
                        : QString();
         }},
        {"a folder", [&] { return QDir().mkpath(folder + "/dir.pkg") ? folder + "/dir.pkg" : ""; }},
        {"a device", [] { return QStringLiteral("/dev/null"); }},
        {"a missing file", [&] { return folder + "/missing.pkg"; }},
        {"a file of another user",
         [&] {
             // Without root no file can be given away, so a system file owned by root serves
             // instead and the case still runs.
             if (!canGiveAway()) return QStringLiteral("/etc/passwd");
             const QString path = folder + "/theirs.pkg";
             return writeSignedPackage(keys, path, "payload") && giveAway(path) &&
                            giveAway(path + ".sig")
                        ? path
                        : QString();
         }},
        {"a sparse file far past the size limit",
         [&] {
             const QString path = folder + "/sparse.pkg";
             // 64 << 20 is 67108864 bytes, 16384 times the limit set above.
             return sparse(path, qint64(64) << 20) && sparse(path + ".sig", 64) ? path : QString();
         }},
        {"a signed package past the size limit",
         [&] {
             const QString path = folder + "/large.pkg";
             // The signature is valid for this content, so the size is the only ground for
             // refusing it.
             return writeSignedPackage(keys, path, QByteArray(8192, 'x')) ? path : QString();
         }},
        {"an unsigned package",
         [&] {
             const QString path = folder + "/unsigned.pkg";
             return writeSignedPackage(keys, path, "payload") && QFile::remove(path + ".sig")
                        ? path
                        : QString();
         }},
        {"a relative path", [] { return QStringLiteral("caller/kestro_mac.pkg"); }},
    };
    // A signed package of the caller's own installs, so the cases fail for their own reason.
    ASSERT_TRUE(writeSignedPackage(keys, good, "payload"));
    // Asserted because the refusals below would prove nothing if a good package were refused as
    // well.
    ASSERT_EQ(installOutcome(*installer, good), QStringLiteral("installed"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.arrange();
        // An empty path is a failure here, not a skipped case: each one can be built with or
        // without root.
        ASSERT_FALSE(path.isEmpty());
        // Compared with one fixed text instead of a part of it; a more detailed answer for a
        // single case would tell callers the cases apart.
        EXPECT_EQ(installOutcome(*installer, path).toStdString(), kRefusedPackage.toStdString());
        EXPECT_TRUE(servesStatus(*other));
    }
    // The same package installs again, so the refusals have left neither the daemon nor this
    // connection in a bad state.
    EXPECT_EQ(installOutcome(*installer, good), QStringLiteral("installed"));
    EXPECT_TRUE(QDir(daemon.path("packages")).isEmpty()) << "copies are not kept";
}

// A client that stalls, or floods the daemon and never reads, is dropped once it holds more
// than its share; the others are served all along, and a quiet connection is not a stalled
// one.
TEST(HelperDaemonHostile, StalledClientsAreDroppedWhileOthersAreServed) {
    HelperDaemonProcess daemon(HelperProgram::Installed);
    // Low limits keep the test short: 4096 bytes of unread replies, and 200 ms for a frame to be
    // completed.
    daemon.set("limits", QJsonObject{{"unread_reply_bytes", 4096}, {"frame_ms", 200}});
    ASSERT_TRUE(daemon.start());
    auto seen = std::make_shared<Seen>();
    // Connected before the stalling clients and silent between its status requests, so it also
    // shows that idling between frames is allowed.
    auto other = connectTo(daemon, seen);
    ASSERT_TRUE(servesStatus(*other));

    const QByteArray request =
        encodeHelperFrame(encodeHelperRequest(HelperRequest{1, HelperOperation::GetStatus, {}}));
    struct Case {
        const char* name;
        std::function<bool(RawClient&)> stall;  // false: it could not even begin
    };
    const Case cases[] = {
        {"a reader that never reads its replies",
         [](RawClient& client) { return client.floodUntilHungUp(qsizetype(16) << 20); }},
        {"a frame that never ends",
         [&](RawClient& client) { return client.send(request.chopped(3)); }},
        {"a frame header past any limit",
         [](RawClient& client) { return client.send(QByteArray::fromHex("7fffffff7b")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(daemon.socketPath());
        ASSERT_TRUE(client.connected());
        EXPECT_TRUE(c.stall(client));
        // Asked before waiting for the hang-up and again after it, because serving others must not
        // depend on the stalled client being gone.
        EXPECT_TRUE(servesStatus(*other));
        EXPECT_TRUE(client.waitForHangUp(10s)) << "the daemon kept the stalled client";
        EXPECT_TRUE(servesStatus(*other));
    }
    // This list was handed to the connection of `other`, so the check covers what that client was
    // told during the whole run, beyond its status replies.
    EXPECT_FALSE(seen->all().contains("interrupted"));
    EXPECT_TRUE(daemon.running());
}

}  // namespace
}  // namespace kestro::host
