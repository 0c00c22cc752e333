// The installed helper daemon against callers and files it must not trust.
#include "tests/host/helper_daemon_fixture.h"
#include "tests/tunnel/helper_test_clients.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

constexpr uid_t kOtherUser = 65534;

bool setMode(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}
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
             return setMode(QFileInfo(good).absolutePath(), 0777) ? good : QString();
         },
         "writable by group or others"},
        {"a file in a folder others may write, two levels up",
         [](HelperDaemonProcess& d, const QString& good) {
             QDir().mkpath(d.path("a/b"));
             const QString deep = d.path("a/b/") + QFileInfo(good).fileName();
             return QFile::rename(good, deep) && setMode(d.path("a"), 0757) ? deep : QString();
         },
         "writable by group or others"},
        {"a file in a shared folder with the sticky bit",
         [](HelperDaemonProcess& d, const QString& good) {
             QDir().mkpath(d.path("shared"));
             const QString moved = d.path("shared/") + QFileInfo(good).fileName();
             return setMode(d.path("shared"), 01777) && QFile::rename(good, moved) ? moved
                                                                                   : QString();
         },
         ""},
        {"a symbolic link to the file",
         [](HelperDaemonProcess& d, const QString& good) {
             return makeLink(good, d.path("link")) ? d.path("link") : QString();
         },
         "symbolic link"},
        {"a file in a folder reached through a symbolic link",
         [](HelperDaemonProcess& d, const QString& good) {
             const QString folder = QFileInfo(good).absolutePath();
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
             return canGiveAway() && giveAway(QFileInfo(good).absolutePath()) ? good : QString();
         },
         "owned by"},
        {"a relative path", [](auto&, const QString& good) { return QStringLiteral("lib/x"); },
         "absolute"},
    };
}

TEST(HelperDaemonTrust, LoadsItsCoreOnlyFromAFileOthersCannotChange) {
    for (const auto& c : trustCases()) {
        SCOPED_TRACE(c.name);
        HelperDaemonProcess daemon(HelperProgram::Installed);
        const QString core = c.arrange(daemon, daemon.corePath());
        if (core.isEmpty()) continue;
        daemon.set("core_path", core);
        ASSERT_TRUE(daemon.start());
        auto seen = std::make_shared<Seen>();
        auto connection = connectTo(daemon, seen);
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

TEST(HelperDaemonTrust, BelievesOnlyASigningKeyOthersCannotChange) {
    for (const auto& c : trustCases()) {
        SCOPED_TRACE(c.name);
        HelperDaemonProcess daemon(HelperProgram::Installed);
        ASSERT_TRUE(makeSigningKey(daemon.path("lib")));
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
            EXPECT_TRUE(spinUntil([&] { return daemon.errors().contains(c.reason); }))
                << daemon.errors().toStdString();
        }
    }
}

TEST(HelperDaemonTrust, RefusesToStartFromAConfigurationOthersCanChange) {
    for (const auto& c : trustCases()) {
        SCOPED_TRACE(c.name);
        // A relative name is the starter's to resolve, in the folder it starts the daemon in.
        if (QString::fromLatin1(c.name) == QLatin1String("a relative path")) continue;
        HelperDaemonProcess daemon(HelperProgram::Installed);
        const QString inLib = daemon.path("lib/helper.json");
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

}  // namespace
}  // namespace kestro::host
