#include "host/app_delegate.h"

#include "engine/engine_context.h"
#include "engine/engine_view.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"
#include "host/app_links_plugin.h"
#include "host/generated_plugins.h"
#include "host/helper_wire_codec.h"
#include "host/host_profile.h"
#include "host/host_strings.h"
#include "host/instance_socket.h"
#include "host/main_window.h"
#include "tests/host/vpn_fixture.h"
#include "tests/support/log_capture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace kestro::host::testing {
namespace {

using namespace std::chrono_literals;

// A socket in a folder of the user's own, as the runtime folder is.
QString uniqueInstanceName() {
    static const QTemporaryDir folder;
    return folder.filePath(QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".sock"));
}

TEST(AppDelegate, ForwardedLaunchesReopenOrHandTheLinkOn) {
    const QString name = uniqueInstanceName();
    VpnHarness harness;
    engine::PluginRegistry registry;
    MainWindow window;
    window.awake(&harness.messenger, &registry, HostProfile{}, HostStrings(), harness.plugin.get());
    AppDelegate running(name);
    running.setAppLinks(window.appLinks());
    ASSERT_TRUE(running.listen());

    QString seenLink;
    engine::MethodChannel links(QString::fromLatin1(kAppLinksChannel), &harness.messenger,
                                engine::Side::App);
    links.setMethodCallHandler(
        [&](const engine::MethodCall& call, const engine::MethodReply& reply) {
            if (call.method == QLatin1String("onLink")) seenLink = call.arguments.toString();
            reply.success();
        });

    // A reopen with the window hidden shows it.
    window.hide();
    AppDelegate second(name);
    ASSERT_TRUE(second.forwardToRunningInstance({}));
    EXPECT_TRUE(spinUntil([&] { return window.isVisible(); }));
    // With a window visible a reopen changes nothing and answers yes.
    EXPECT_TRUE(running.applicationShouldHandleReopen(true));

    const QString link = QStringLiteral("https://www.example.com/open?route=%2Fnodes&x=1");
    window.hide();
    ASSERT_TRUE(second.forwardToRunningInstance({QStringLiteral("--lang=en"), link}));
    ASSERT_TRUE(spinUntil([&] { return !seenLink.isEmpty(); }));
    EXPECT_EQ(seenLink, link);
    EXPECT_FALSE(window.isVisible());  // a link is not a reopen
    EXPECT_FALSE(running.continueUserActivity(QUrl(link)));
    // The first link is kept for an app that asks after it started.
    engine::MethodChannel initial(QString::fromLatin1(kAppLinksChannel), &harness.messenger,
                                  engine::Side::App);
    const auto first = runTask(initial.call(QStringLiteral("getInitialLink")));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value(), QVariant(link));

    // Garbage on the socket changes nothing.
    QLocalSocket raw;
    raw.connectToServer(name);
    ASSERT_TRUE(raw.waitForConnected(2000));
    raw.write("{not json");
    raw.waitForBytesWritten(2000);
    raw.disconnectFromServer();
    kestro::testing::spinFor(50ms);
    EXPECT_FALSE(window.isVisible());

    // Nothing listens under a fresh name: the launch is the first one.
    AppDelegate alone(uniqueInstanceName(), AppDelegateLimits{200ms, 15s});
    EXPECT_FALSE(alone.forwardToRunningInstance({}));
}

// Both ends of the socket check who is at the other end: a running instance of another user
// gets no arguments, and another user's launch hands none over.
TEST(AppDelegate, LaunchesAndInstancesOfAnotherUserAreRefused) {
    const uid_t other = ::getuid() + 1;
    VpnHarness harness;
    engine::PluginRegistry registry;
    MainWindow window;
    window.awake(&harness.messenger, &registry, HostProfile{}, HostStrings(), harness.plugin.get());
    QString seenLink;
    engine::MethodChannel links(QString::fromLatin1(kAppLinksChannel), &harness.messenger,
                                engine::Side::App);
    links.setMethodCallHandler(
        [&](const engine::MethodCall& call, const engine::MethodReply& reply) {
            if (call.method == QLatin1String("onLink")) seenLink = call.arguments.toString();
            reply.success();
        });
    const QString link = QStringLiteral("https://www.example.com/open?route=%2Fnodes");

    // To an instance of another user, this user's launch is the stranger: what it sends is
    // dropped.
    const QString theirs = uniqueInstanceName();
    AppDelegate running(theirs);
    running.setTrustedUser(other);
    running.setAppLinks(window.appLinks());
    ASSERT_TRUE(running.listen());
    AppDelegate(theirs).forwardToRunningInstance({link});
    kestro::testing::spinFor(100ms);
    EXPECT_TRUE(seenLink.isEmpty());

    const QString ours = uniqueInstanceName();
    AppDelegate own(ours);
    own.setAppLinks(window.appLinks());
    ASSERT_TRUE(own.listen());
    AppDelegate suspicious(ours);
    suspicious.setTrustedUser(other);  // to it, the instance of this user is a stranger
    EXPECT_FALSE(suspicious.forwardToRunningInstance({link}));
    kestro::testing::spinFor(100ms);
    EXPECT_TRUE(seenLink.isEmpty());
    // Their own launch still reaches each.
    EXPECT_TRUE(AppDelegate(ours).forwardToRunningInstance({link}));
    EXPECT_TRUE(spinUntil([&] { return seenLink == link; }));
}

TEST(InstanceSocket, OnlyAFolderOfTheUsersOwnHoldsIt) {
    const uid_t me = ::getuid();
    struct Case {
        const char* name;
        const char* runtime;      // a folder below the base, or "" when the variable is unset
        QFile::Permissions mode;  // of the folder the test prepares ("" prepares the fallback)
        bool prepare;             // false: the folder does not exist yet
        uid_t user;
        const char* socketBelow;  // the expected path below the base, or "" for a refusal
    };
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QFile::Permissions readable =
        ownerOnly | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QFile::Permissions open = readable | QFile::WriteGroup | QFile::WriteOther;
    const QString fallback = QStringLiteral("kestrovpn-runtime-") + QString::number(me);
    const Case cases[] = {
        {"runtime folder", "run", ownerOnly, true, me, "run/kestrovpn.sock"},
        {"runtime folder others may read", "run", readable, true, me, ""},
        {"runtime folder others may write", "run", open, true, me, ""},
        {"runtime folder of another user", "run", ownerOnly, true, me + 1, ""},
        {"no runtime folder: one is made", "", ownerOnly, false, me, "@/instance.sock"},
        {"no runtime folder: one others may write is there", "", open, true, me, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir base;
        const QString folder =
            base.filePath(*c.runtime ? QString::fromLatin1(c.runtime) : fallback);
        if (c.prepare) {
            ASSERT_TRUE(QDir().mkdir(folder));
            ASSERT_TRUE(QFile::setPermissions(folder, c.mode));
        }
        const QString runtime = *c.runtime ? folder : QString();
        QString error;
        const QString path = instanceSocketPath(runtime, base.path(), c.user, &error);
        QString want = QString::fromLatin1(c.socketBelow);
        want.replace(QLatin1Char('@'), fallback);
        EXPECT_EQ(path, want.isEmpty() ? QString() : base.filePath(want));
        EXPECT_EQ(error.isEmpty(), !want.isEmpty()) << error.toStdString();
        // A folder that was there is left as it was; a new one is the user's alone.
        EXPECT_EQ(QFileInfo(folder).permissions() & open, c.prepare ? c.mode & open : ownerOnly);
    }
    // A link to a folder of the user's own is no folder of its own.
    QTemporaryDir base;
    ASSERT_TRUE(QFile::link(base.path(), base.filePath("link")));
    QString error;
    EXPECT_TRUE(instanceSocketPath(base.filePath("link"), base.path(), me, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST(AppDelegate, UniversalLinksAreAbsoluteHttpsAddresses) {
    struct Case {
        QStringList arguments;
        const char* want;
    };
    const Case cases[] = {
        {{}, ""},
        {{QStringLiteral("--lang=zh_hans")}, ""},
        {{QStringLiteral("/open?x=1")}, ""},
        {{QStringLiteral("file:///etc/passwd")}, ""},
        {{QStringLiteral("--x"), QStringLiteral("https://a.example/open")},
         "https://a.example/open"},
        {{QStringLiteral("http://a.example/open")}, ""},
        {{QStringLiteral("HTTP://a.example/open?go=about")}, ""},
        {{QStringLiteral("http://a.example/open"), QStringLiteral("https://a.example/open?x=1")},
         "https://a.example/open?x=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(universalLinkIn(c.arguments).toString(), QString::fromLatin1(c.want));
    }
}

class CountingLink : public HelperLink {
public:
    explicit CountingLink(std::shared_ptr<QVNHelperProtocol> proxy) : proxy_(std::move(proxy)) {}
    bool connectHelper(Failure) override {
        ++installingConnects;
        return true;
    }
    bool connectInstalledHelper(Failure) override {
        ++connects;
        return true;
    }
    std::shared_ptr<QVNHelperProtocol> remoteObject(Failure) override { return proxy_; }
    void ensureHelperReady(std::shared_ptr<QVNHelperProtocol>, std::function<void()>,
                           std::function<void(QString)>) override {}
    void checkHelperVersion(QVNXPC, std::function<void(std::optional<bool>)>) override {}
    void reinstallHelper(std::function<void(bool)> done) override { done(false); }
    int connects = 0;
    int installingConnects = 0;

private:
    std::shared_ptr<QVNHelperProtocol> proxy_;
};

// Counts exit requests and answers them at once, or keeps the answer for later.
struct ExitCounter : HelperRequestSender {
    ExitCounter()
        : HelperRequestSender([this](HelperRequest request, auto reply) {
              if (request.operation == HelperOperation::ExitHelper) ++exits;
              if (whenAsked) whenAsked();
              if (answer) {
                  reply(HelperReply{request.id, {}, std::nullopt});
              } else {
                  late = [reply, id = request.id] { reply(HelperReply{id, {}, std::nullopt}); };
              }
          }) {}
    int exits = 0;
    bool answer = true;
    std::function<void()> whenAsked;
    std::function<void()> late;
};

TEST(AppDelegate, TerminationTellsOnlyAHelperToolAndWaitsBounded) {
    auto helper = std::make_shared<ExitCounter>();
    auto packetLink = std::make_shared<CountingLink>(helper);
    VpnHarness packet(true, packetLink);
    AppDelegate delegate(uniqueInstanceName(), AppDelegateLimits{200ms, 50ms});
    delegate.applicationWillTerminate(packet.plugin.get());
    EXPECT_EQ(packetLink->connects + packetLink->installingConnects, 0);
    EXPECT_EQ(helper->exits, 0);

    auto helperLink = std::make_shared<CountingLink>(helper);
    VpnHarness helperMode(false, helperLink);
    delegate.applicationWillTerminate(helperMode.plugin.get());
    EXPECT_EQ(helper->exits, 1);
    EXPECT_FALSE(helperMode.plugin->vpnOn());

    helper->answer = false;  // a helper that never answers: the wait ends at its bound
    delegate.applicationWillTerminate(helperMode.plugin.get());
    EXPECT_EQ(helper->exits, 2);
    EXPECT_EQ(helperLink->connects, 2);
    EXPECT_EQ(helperLink->installingConnects, 0);

    // No helper installed: nothing to stop, and nothing is installed.
    VpnHarness missing(false);
    delegate.applicationWillTerminate(missing.plugin.get());
}

TEST(AppDelegate, AnExitAnswerAfterItsWaitEndedReleasesNoLaterWait) {
    auto first = std::make_shared<ExitCounter>();
    auto second = std::make_shared<ExitCounter>();
    first->answer = second->answer = false;
    VpnHarness one(false, std::make_shared<CountingLink>(first));
    VpnHarness two(false, std::make_shared<CountingLink>(second));
    AppDelegate delegate(uniqueInstanceName(), AppDelegateLimits{200ms, 20ms});
    delegate.applicationWillTerminate(one.plugin.get());
    ASSERT_TRUE(first->late);

    // The first helper answers, from the link's thread, only while the second quit waits for
    // a helper that never answers: that wait must still end at its limit.
    second->whenAsked = [&first] { std::thread(first->late).join(); };
    kestro::testing::LogCapture log;
    delegate.applicationWillTerminate(two.plugin.get());
    EXPECT_EQ(second->exits, 1);
    EXPECT_TRUE(log.all().contains(
        QStringLiteral("kestro.host.delegate: helper did not confirm its exit in time")))
        << log.all().join('\n').toStdString();
}

TEST(MainWindow, KeepsItsFrameAndRegistersThePlugins) {
    VpnHarness harness;
    engine::PluginRegistry registry;
    MainWindow window;
    window.setGeometry(QRect(40, 50, 420, 720));
    const QRect frame = window.geometry();
    window.awake(&harness.messenger, &registry, HostProfile{}, HostStrings(), harness.plugin.get());
    EXPECT_EQ(window.geometry(), frame);
    ASSERT_NE(window.engineView(), nullptr);
    EXPECT_EQ(window.centralWidget(), static_cast<QWidget*>(window.engineView()));

    QStringList expected = generatedPluginNames();
    expected << QString::fromLatin1(engine::kVpnChannel)
             << QString::fromLatin1(engine::kUpdateChannel);
    EXPECT_EQ(registry.names(), expected);
    EXPECT_EQ(expected.size(), 24);
    // The window's channel reaches the plug-in.
    EXPECT_EQ(harness.call(QStringLiteral("get_status")).value(), QVariant(false));
}

}  // namespace
}  // namespace kestro::host::testing
