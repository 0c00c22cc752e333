#include "host/app_delegate.h"
#include "host/helper_tool_link.h"
#include "host/host_strings.h"
#include "host/system/helper_installer.h"
#include "host/system/installed_helper_start.h"
#include "host/system/user_notifier.h"
#include "tests/host/helper_daemon_fixture.h"
#include "tests/host/socket_activator.h"
#include "tests/host/vpn_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSemaphore>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace kestro::host::testing {
namespace {

using namespace std::chrono_literals;
using kestro::testing::HelperDaemonProcess;
using kestro::testing::spinFor;
using kestro::testing::spinUntil;

class CountingNotifier : public UserNotifier {
public:
    void notify(const QString& identifier, const QString& title, const QString& body) override {
        identifiers << identifier;
        texts << title << body;
    }
    QStringList identifiers;
    QStringList texts;
};

// Installation steps that fail where a test says.
class ScriptedAuthorization : public HelperAuthorization {
public:
    enum class FailAt { Nothing, Empty, Right, Bless, Prompt };
    ScriptedAuthorization(FailAt failAt, QString installPath, int* prompts,
                          std::shared_ptr<QSemaphore> prompt = nullptr)
        : failAt_(failAt),
          installPath_(std::move(installPath)),
          prompts_(prompts),
          prompt_(std::move(prompt)) {}
    bool createEmpty() override { return failAt_ != FailAt::Empty; }
    bool acquireRight(const QString&) override {
        ++*prompts_;
        return failAt_ != FailAt::Right;
    }
    std::optional<QString> bless(const QString&) override {
        // An administrator who takes a while to answer the prompt.
        if (prompt_ && !prompt_->tryAcquire(1, 30000)) return QStringLiteral("no answer");
        if (failAt_ == FailAt::Bless) return QStringLiteral("The disk is read-only.");
        if (failAt_ == FailAt::Prompt) return QStringLiteral("dismissed");
        QFile file(installPath_);
        file.open(QIODevice::WriteOnly);
        return std::nullopt;
    }
    bool authorizationRefused() const override { return failAt_ == FailAt::Prompt; }

private:
    FailAt failAt_;
    QString installPath_;
    int* prompts_;
    std::shared_ptr<QSemaphore> prompt_;
};

struct LinkHarness {
    explicit LinkHarness(VpnPluginLimits limits = {}, HelperLinkLimits linkLimits = {},
                         bool installed = true, HostStrings strings = HostStrings()) {
        site.installPath = daemon.path("installed-helper");
        if (installed) touch(site.installPath);
        site.connection.socketPath = daemon.socketPath();
        site.connection.trustedOwners = {::getuid()};
        site.connection.connectLimit = 1500ms;
        site.authorization = [this]() -> std::unique_ptr<HelperAuthorization> {
            ++installs;
            if (realInstall) {
                // The shipped daemon blesses itself: it stops the running copy and starts its own.
                return std::make_unique<BlessingAuthorization>(BlessingAuthorization::Setup{
                    kestro::testing::binDir() + "/kestro-helper",
                    site.installPath,
                    {"--socket", daemon.socketPath(), "--core",
                     kestro::testing::binDir() + "/libcore.so", "--allow-uid",
                     QString::number(::getuid()), "--package-dir", daemon.path("packages")}});
            }
            return std::make_unique<ScriptedAuthorization>(failAt, site.installPath, &prompts,
                                                           prompt);
        };
        startProgram(limits, linkLimits, strings);
    }
    // The host program's start: a new plug-in and link on the same site.
    void startProgram(VpnPluginLimits limits = {}, HelperLinkLimits linkLimits = {},
                      HostStrings strings = HostStrings()) {
        vpn.reset();
        link.reset();
        link = std::make_shared<HelperToolLink>(site, notifier, linkLimits, strings);
        vpn = std::make_unique<VpnHarness>(false, link, limits);
        vpn->app.setMethodCallHandler(
            [this](const engine::MethodCall& call, const engine::MethodReply& reply) {
                appCalls << call.method;
                reply.success();
            });
    }
    // The helper as an installation leaves it, not running: the daemon program in the user's
    // own folder with its configuration beside it. The link starts it with the real starter;
    // the ids of what it started are kept so the test ends them.
    void installProgram() {
        site.installPath = daemon.path("com.nettlewick.app.helper");
        ASSERT_TRUE(QFile::copy(kestro::testing::binDir() + "/kestro-helper", site.installPath));
        QFile::setPermissions(site.installPath,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QJsonObject config{{"socket", daemon.socketPath()},
                                 {"core_path", daemon.corePath()},
                                 {"allowed_uids", QJsonArray{qint64(::getuid())}},
                                 {"package_dir", daemon.path("packages")}};
        QFile file(site.installPath + ".json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(config).toJson());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        site.connection.startService = [this, path = site.installPath] {
            const qint64 pid = startInstalledHelper(path);
            if (pid > 0) started.push_back(pid);
            return pid > 0;
        };
    }
    // Whether every helper the link started has ended.
    bool startedHelpersEnded() const {
        for (const qint64 pid : started.snapshot()) {
            if (::kill(pid_t(pid), 0) == 0) return false;
        }
        return true;
    }
    ~LinkHarness() {
        vpn.reset();
        link.reset();
        for (const qint64 pid : started.snapshot()) ::kill(pid_t(pid), SIGKILL);
    }
    static void touch(const QString& path) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
    }
    engine::MethodResult call(const char* method, const QVariant& arguments = {}) {
        return vpn->call(QString::fromLatin1(method), arguments);
    }
    // Starts a call and keeps its result for later.
    std::shared_ptr<std::optional<engine::MethodResult>> start(const char* method,
                                                               const QVariant& arguments = {}) {
        auto result = std::make_shared<std::optional<engine::MethodResult>>();
        vpn->app.invokeMethod(
            QString::fromLatin1(method), arguments,
            [result](engine::MethodResult r) { *result = std::move(r); }, vpn->plugin.get());
        return result;
    }
    void switchOn() {
        vpn->prepareTunnel();
        ASSERT_EQ(
            call("on", texts({{"tlsMode", "7"}, {"dnsMode", "doh"}, {"useProxy", "1"}})).value(),
            QVariant(QStringLiteral("0")));
        ASSERT_TRUE(vpn->plugin->vpnOn());
    }

    HelperDaemonProcess daemon;
    HelperSite site;
    ScriptedAuthorization::FailAt failAt = ScriptedAuthorization::FailAt::Nothing;
    bool realInstall = false;
    std::shared_ptr<QSemaphore> prompt;  // when set, each installation waits for a release
    std::atomic<int> installs = 0;
    int prompts = 0;
    std::shared_ptr<CountingNotifier> notifier = std::make_shared<CountingNotifier>();
    std::shared_ptr<HelperToolLink> link;
    std::unique_ptr<VpnHarness> vpn;
    QStringList appCalls;
    // Filled on the connection's thread.
    struct StartedHelpers {
        void push_back(qint64 pid) {
            std::lock_guard lock(mutex);
            pids.push_back(pid);
        }
        std::vector<qint64> snapshot() const {
            std::lock_guard lock(mutex);
            return pids;
        }
        mutable std::mutex mutex;
        std::vector<qint64> pids;
    } started;
};

TEST(CompareDottedVersions, PadsAndComparesNumbers) {
    struct Case {
        const char* installed;
        const char* shipped;
        VersionOrder want;
    };
    const Case cases[] = {
        {"1.2", "1.2.0", VersionOrder::Same},      {"1.9", "1.10", VersionOrder::Ascending},
        {"1.10", "1.9", VersionOrder::Descending}, {"2", "10", VersionOrder::Ascending},
        {"1.02", "1.2", VersionOrder::Same},       {"1.2.1", "1.2", VersionOrder::Descending},
        {"", "1", VersionOrder::Ascending},        {"1.0b2", "1.0b10", VersionOrder::Ascending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " vs " + c.shipped);
        EXPECT_EQ(
            compareDottedVersions(QString::fromLatin1(c.installed), QString::fromLatin1(c.shipped)),
            c.want);
    }
}

TEST(HelperReadiness, TwoCommandsWhileNotReadyShareOneInitialisation) {
    LinkHarness h;
    ASSERT_TRUE(h.daemon.start());
    auto hive = h.start("set_hive", fullHive());
    auto rules = h.start("set_rules", texts({{"rules", "a.com"}}));
    ASSERT_TRUE(spinUntil([&] { return hive->has_value() && rules->has_value(); }));
    EXPECT_EQ((*hive)->value(), QVariant());
    EXPECT_EQ((*rules)->value(), QVariant());
    EXPECT_EQ(h.daemon.operations(), (QStringList{"access", "tunnelInit", "setHive", "setForce",
                                                  "setRule", "setHive", "setRule"}));
    // Defaults fill what the node did not send.
    EXPECT_EQ(h.daemon.argumentsOf("setHive").mid(4), (QStringList{"tls", "6400", "0", "off"}));

    // Ready now: a command goes straight out, and the credential never reaches the record.
    h.daemon.clearRecord();
    EXPECT_EQ(h.call("set_token", fullToken()).value(), QVariant());
    EXPECT_EQ(h.daemon.operations(), QStringList{"setToken"});
    EXPECT_EQ(h.daemon.argumentsOf("setToken").value(3), QStringLiteral("***"));
}

TEST(HelperReadiness, NothingStoredReplaysOnlyTheForceSwitch) {
    LinkHarness h;
    ASSERT_TRUE(h.daemon.start());
    EXPECT_EQ(h.call("set_force_routing", texts({{"state", "off"}})).value(), QVariant());
    EXPECT_EQ(h.daemon.operations(), (QStringList{"access", "tunnelInit", "setForce", "setForce"}));
    EXPECT_EQ(h.daemon.records().value(2).value("args").toArray().at(1).toString(), "off");
}

TEST(HelperReadiness, RefusedAccessFailsEveryWaiterAndTheNextCallStartsAgain) {
    LinkHarness h;
    ASSERT_TRUE(h.daemon.start());
    h.daemon.control("access", {{"refuse", true}});
    auto on = h.start("on");
    auto hive = h.start("set_hive", fullHive());
    ASSERT_TRUE(spinUntil([&] { return on->has_value() && hive->has_value(); }));
    EXPECT_EQ((*on)->value(), QVariant(QStringLiteral("2000")));
    EXPECT_EQ((*hive)->value(), QVariant());
    EXPECT_FALSE(h.link->helperInitializing());
    EXPECT_EQ(h.daemon.operations(), QStringList{"access"});

    h.daemon.clearControls();
    EXPECT_EQ(h.call("on").value(), QVariant(QStringLiteral("0")));
    EXPECT_EQ(h.daemon.operations().count("access"), 2);
    EXPECT_TRUE(h.vpn->plugin->vpnOn());
}

TEST(HelperReadiness, SilentInitialisationAnswers1000AndOnNeverFollows) {
    VpnPluginLimits limits;
    limits.onHelperNotReady = 1500ms;
    HelperLinkLimits linkLimits;
    linkLimits.initialisation = 400ms;
    LinkHarness h(limits, linkLimits);
    ASSERT_TRUE(h.daemon.start());
    h.daemon.control("tunnelInit", {{"silent", true}});
    EXPECT_EQ(h.call("on").value(), QVariant(QStringLiteral("1000")));
    EXPECT_FALSE(h.link->helperInitializing());

    // Answered "3000" before readiness: the switch-on is never sent afterwards.
    limits.onHelperNotReady = 300ms;
    LinkHarness late(limits);
    ASSERT_TRUE(late.daemon.start());
    late.daemon.control("tunnelInit", {{"delay_ms", 800}});
    EXPECT_EQ(late.call("on").value(), QVariant(QStringLiteral("3000")));
    ASSERT_TRUE(spinUntil([&] { return late.vpn->plugin->helperReady(); }));
    spinFor(300ms);
    EXPECT_FALSE(late.daemon.operations().contains("iosOn"));
    EXPECT_FALSE(late.vpn->plugin->vpnOn());
}

TEST(HelperReconnection, RestartedDaemonGetsTheStateAndTheTunnelBack) {
    LinkHarness h;
    ASSERT_TRUE(h.daemon.start());
    h.switchOn();
    h.daemon.stop();
    h.daemon.clearRecord();
    ASSERT_TRUE(h.daemon.start());
    ASSERT_TRUE(spinUntil([&] { return h.daemon.operations().contains("iosOn"); }));
    ASSERT_TRUE(spinUntil([&] { return !h.link->reconnectInProgress(); }));
    EXPECT_EQ(h.daemon.operations(),
              (QStringList{"access", "tunnelInit", "setToken", "setHive", "setForce", "iosOn"}));
    EXPECT_EQ(h.daemon.argumentsOf("iosOn").mid(1), (QStringList{"7", "doh", "true"}));
    EXPECT_TRUE(h.notifier->identifiers.isEmpty());
    EXPECT_TRUE(h.appCalls.isEmpty());
    EXPECT_EQ(h.call("get_status").value(), QVariant(true));
}

TEST(HelperReconnection, DaemonThatStaysAwayWhileOnIsReportedOnce) {
    LinkHarness h;
    ASSERT_TRUE(h.daemon.start());
    h.switchOn();
    h.daemon.stop();
    ASSERT_TRUE(spinUntil([&] { return !h.notifier->identifiers.isEmpty(); }));
    ASSERT_TRUE(spinUntil([&] { return !h.appCalls.isEmpty(); }));
    spinFor(500ms);
    EXPECT_EQ(h.notifier->identifiers, QStringList{"vpn_helper_unavailable"});
    EXPECT_EQ(h.appCalls, QStringList{"vpn_helper_unavailable"});
    EXPECT_TRUE(h.vpn->plugin->vpnOn());  // a failed reconnection changes no switch
}

TEST(HelperReconnection, TheNoticeSpeaksTheProgramsLanguage) {
    struct Case {
        const char* language;
        const char* title;
        const char* body;
    };
    const Case cases[] = {
        {"en", "VPN helper unavailable",
         "The VPN helper stopped and could not be started again. The tunnel is down."},
        {"zh_hans", "VPN 助手不可用", "VPN 助手已停止，且无法重新启动。隧道已断开。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        LinkHarness h({}, {}, true, HostStrings(QString::fromLatin1(c.language)));
        h.link->notifyHelperUnavailable();
        EXPECT_EQ(h.notifier->identifiers, QStringList{"vpn_helper_unavailable"});
        EXPECT_EQ(h.notifier->texts.join('|').toStdString(), std::string(c.title) + "|" + c.body);
        ASSERT_TRUE(spinUntil([&] { return !h.appCalls.isEmpty(); }));
        EXPECT_EQ(h.appCalls, QStringList{"vpn_helper_unavailable"});
    }
}

TEST(HostStrings, LanguageFromTheCommandLineElseTheLocale) {
    struct Case {
        QStringList arguments;
        const char* locale;
        const char* want;
    };
    const Case cases[] = {
        {{}, "en_US", "en"},
        {{}, "zh_CN", "zh_hans"},
        {{"--lang=zh_hans"}, "de_DE", "zh_hans"},
        {{"--lang=en"}, "zh_CN", "en"},
        {{"--lang=fr", "--lang=zh_hans"}, "en_GB", "en"},  // only the first choice counts
        {{"https://a.example/open"}, "C", "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + " " + c.locale);
        EXPECT_EQ(HostStrings::languageFor(c.arguments, QString::fromLatin1(c.locale)),
                  QString::fromLatin1(c.want));
    }
    // An unknown key shows itself; an unknown language is English.
    EXPECT_EQ(HostStrings(QStringLiteral("zh_hans")).lookup("no_such_key"), "no_such_key");
    EXPECT_EQ(HostStrings(QStringLiteral("fr")).lookup("profile_error_quit"), "Quit");
}

TEST(HelperReconnection, DaemonGoneWhileOffShowsNothing) {
    LinkHarness h;
    ASSERT_TRUE(h.daemon.start());
    h.vpn->prepareTunnel();
    h.daemon.stop();
    ASSERT_TRUE(spinUntil([&] { return !h.link->reconnectInProgress(); }));
    spinFor(300ms);
    EXPECT_TRUE(h.notifier->identifiers.isEmpty());
    EXPECT_TRUE(h.appCalls.isEmpty());
}

// An interruption ends the initialisation under way and the release of its replay: their
// limits, which may pass during the next initialisation, belong to the one before.
TEST(HelperReconnection, AnOldInitialisationsLimitDoesNotFailTheNextOne) {
    HelperLinkLimits linkLimits;
    // Wide margins: the steps around the delays take a while on a busy machine.
    linkLimits.initialisation = 4000ms;
    LinkHarness h({}, linkLimits);
    ASSERT_TRUE(h.daemon.start());
    h.switchOn();
    h.vpn->plugin->setHelperReady(false);
    h.daemon.control("access", {{"silent", true}});
    auto rules = h.start("set_rules", texts({{"rules", "a.com"}}));
    ASSERT_TRUE(spinUntil([&] { return h.link->helperInitializing(); }));
    spinFor(2000ms);  // well into that initialisation's limit
    h.daemon.stop();
    h.daemon.clearRecord();
    // The restarted helper takes longer than the old limit has left, less than a whole one.
    h.daemon.control("access", {{"delay_ms", 2600}});
    ASSERT_TRUE(h.daemon.start());
    ASSERT_TRUE(spinUntil([&] { return h.daemon.operations().contains("iosOn"); }))
        << h.daemon.operations().join(' ').toStdString();
    ASSERT_TRUE(spinUntil([&] { return !h.link->reconnectInProgress(); }));
    EXPECT_TRUE(h.notifier->identifiers.isEmpty());
    EXPECT_TRUE(h.appCalls.isEmpty());
}

TEST(HelperReconnection, AnOldReplaysLimitReleasesNothingOfTheNextInitialisation) {
    HelperLinkLimits linkLimits;
    linkLimits.release = 1000ms;
    LinkHarness h({}, linkLimits);
    ASSERT_TRUE(h.daemon.start());
    h.daemon.control("setForce", {{"silent", true}});  // the replay is released by its limit
    h.start("set_hive", fullHive());
    ASSERT_TRUE(spinUntil([&] { return h.daemon.operations().contains("setForce"); }));
    ASSERT_TRUE(h.vpn->plugin->helperReady());
    h.daemon.stop();
    h.daemon.clearControls();
    h.daemon.clearRecord();
    h.daemon.control("access", {{"delay_ms", 2000}});
    ASSERT_TRUE(h.daemon.start());
    ASSERT_TRUE(spinUntil([&] { return h.link->reconnectInProgress(); }));
    auto rules = h.start("set_rules", texts({{"rules", "a.com"}}));  // waits for the new one
    ASSERT_TRUE(spinUntil([&] { return rules->has_value(); }));
    ASSERT_TRUE(spinUntil([&] { return !h.link->reconnectInProgress(); }));
    EXPECT_EQ(h.daemon.operations().join(' ').toStdString(),
              "access tunnelInit setHive setForce setRule setRule");
}

// Every helper-mode method against the daemon: a plain answer, silence, refusal and a
// daemon that vanishes before it answers.
TEST(HelperHandlers, AnswerPerMethodAndHelperBehaviour) {
    VpnPluginLimits limits;
    limits.access = limits.helperInit = limits.status = limits.off = 300ms;
    limits.onHelperReady = limits.onHelperNotReady = 600ms;
    limits.settingReady = limits.settingNotReady = limits.repair = 300ms;
    HelperLinkLimits linkLimits;
    linkLimits.initialisation = 400ms;
    linkLimits.release = 300ms;
    // A daemon that vanishes is seen at once on an idle machine, but its exit can take longer
    // than the short limits on a loaded or instrumented one: there the limits leave it room,
    // as waiting them out is not what this case shows.
    VpnPluginLimits goneLimits = limits;
    for (auto* limit : {&goneLimits.access, &goneLimits.helperInit, &goneLimits.status,
                        &goneLimits.off, &goneLimits.onHelperReady, &goneLimits.onHelperNotReady,
                        &goneLimits.settingReady, &goneLimits.settingNotReady, &goneLimits.repair})
        *limit *= 10;
    const QVariant null;
    const auto code = [](const char* c) { return QVariant(QString::fromLatin1(c)); };
    struct Case {
        const char* method;
        const char* operation;  // the helper operation the control applies to
        QVariantMap arguments;
        QVariant ok, silent;
        const char* gone;  // what a vanishing daemon gives: a code, or an error code
    };
    const std::vector<Case> cases = {
        {"access", "access", {}, code("0"), code("3000"), "1000"},
        {"get_status", "getStatus", {}, false, null, "null"},
        {"off", "iosOff", {}, null, null, "xpc_connection_error"},
        {"repair_network", "resetDNS", {}, code("0"), code("3000"), "xpc_connection_error"},
        {"set_hive", "setHive", fullHive(), null, null, "xpc_connection_error"},
        {"set_token", "setToken", fullToken(), null, null, "xpc_connection_error"},
        {"set_force_routing", "setForce", texts({{"state", "on"}}), null, null,
         "xpc_connection_error"},
        {"init", "tunnelInit", device(), null, QVariant(QStringLiteral("timeout")),
         "xpc_connection_error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        {
            LinkHarness h(limits, linkLimits);
            ASSERT_TRUE(h.daemon.start());
            EXPECT_EQ(h.call(c.method, c.arguments).value(), c.ok);
        }
        {
            LinkHarness h(limits, linkLimits);
            ASSERT_TRUE(h.daemon.start());
            h.vpn->plugin->setHelperReady(true);
            h.daemon.control(QString::fromLatin1(c.operation), {{"silent", true}});
            const auto result = h.call(c.method, c.arguments);
            if (result.isError()) {
                EXPECT_EQ(QVariant(result.channelError().code), c.silent);
            } else {
                EXPECT_EQ(result.value(), c.silent);
            }
        }
        {
            LinkHarness h(goneLimits, linkLimits);
            ASSERT_TRUE(h.daemon.start());
            h.vpn->plugin->setHelperReady(true);
            h.daemon.control(QString::fromLatin1(c.operation), {{"exit", true}});
            const auto result = h.call(c.method, c.arguments);
            const QString gone = QString::fromLatin1(c.gone);
            if (gone == "xpc_connection_error") {
                ASSERT_TRUE(result.isError());
                EXPECT_EQ(result.channelError().code, gone);
                EXPECT_FALSE(result.channelError().message.isEmpty());
            } else {
                EXPECT_EQ(result.value(), gone == "null" ? QVariant() : QVariant(gone));
            }
        }
    }
}

TEST(HelperHandlers, OnWithRefusedAccessAnswers2000) {
    LinkHarness h;
    ASSERT_TRUE(h.daemon.start());
    h.daemon.control("access", {{"refuse", true}});
    EXPECT_EQ(h.call("access").value(), QVariant(QStringLiteral("2000")));
    EXPECT_EQ(h.call("on").value(), QVariant(QStringLiteral("2000")));
}

TEST(HelperInstallation, EachFailingStepReachesTheCaller) {
    using FailAt = ScriptedAuthorization::FailAt;
    const QString prefix = QStringLiteral("Helper installation error. ");
    struct Case {
        FailAt failAt;
        QString message;
    };
    const Case cases[] = {
        {FailAt::Empty,
         prefix + "Unable to get a valid empty authorization reference to load Helper daemon"},
        {FailAt::Right,
         prefix + "Unable to get a valid loading authorization reference to load Helper daemon"},
        {FailAt::Prompt,
         prefix + "Unable to get a valid loading authorization reference to load Helper daemon"},
        {FailAt::Bless, prefix + "Error while installing the Helper: The disk is read-only."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        LinkHarness h({}, {}, false);
        h.failAt = c.failAt;
        for (const char* method : {"init", "off", "repair_network", "set_hive"}) {
            const auto result =
                h.call(method, QString::fromLatin1(method) == "set_hive" ? QVariant(fullHive())
                                                                         : QVariant(device()));
            ASSERT_TRUE(result.isError()) << method;
            EXPECT_EQ(result.channelError().code, QStringLiteral("xpc_connection_error"));
            EXPECT_EQ(result.channelError().message, c.message);
        }
        EXPECT_EQ(h.call("access").value(), QVariant(QStringLiteral("1000")));
        EXPECT_EQ(h.call("on").value(), QVariant(QStringLiteral("1000")));
        EXPECT_EQ(h.call("get_status").value(), QVariant());
        EXPECT_FALSE(h.link->hasConnection());
    }
    // Each call asks again; a successful installation then connects.
    LinkHarness h({}, {}, false);
    h.failAt = FailAt::Right;
    h.call("access");
    h.call("access");
    EXPECT_EQ(h.prompts, 2);
    h.failAt = FailAt::Nothing;
    ASSERT_TRUE(h.daemon.start());
    EXPECT_EQ(h.call("access").value(), QVariant(QStringLiteral("0")));
}

// The installation waits for the administrator off the main thread: the program keeps
// running meanwhile, calls that need the helper wait for the one installation, and a status
// poll installs nothing.
TEST(HelperInstallation, RunsOffTheMainThreadAndNeverForAStatusPoll) {
    LinkHarness h({}, {}, false);
    ASSERT_TRUE(h.daemon.start());
    EXPECT_EQ(h.call("get_status").value(), QVariant());
    EXPECT_EQ(h.installs, 0);

    h.prompt = std::make_shared<QSemaphore>();
    const auto access = h.start("access");
    const auto init = h.start("init", device());
    ASSERT_TRUE(spinUntil([&] { return h.installs == 1; }));
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(spinUntil([&] { return ticked; }));  // the main loop runs during the prompt
    EXPECT_TRUE(h.link->installing());
    EXPECT_FALSE(access->has_value());
    EXPECT_EQ(h.call("get_status").value(), QVariant());  // answered at once, installs nothing

    h.prompt->release();
    ASSERT_TRUE(spinUntil([&] { return access->has_value() && init->has_value(); }));
    EXPECT_EQ(access->value().value(), QVariant(QStringLiteral("0")));
    EXPECT_TRUE(init->value().isSuccess());
    EXPECT_EQ(h.installs, 1);
    EXPECT_FALSE(h.link->installing());
}

TEST(HelperVersionCheck, OlderInstalledBuildIsReplacedAndReconnected) {
    LinkHarness h;
    ASSERT_TRUE(h.daemon.start());
    // Answered after the access, as a real version check takes longer than the grant.
    h.daemon.control("getVersion", {{"version", "0.9"}, {"build", "0.9"}, {"delay_ms", 300}});
    EXPECT_EQ(h.call("access").value(), QVariant(QStringLiteral("0")));
    // Reinstalled, then reconnected: a second access on a fresh connection.
    ASSERT_TRUE(spinUntil([&] { return h.prompts == 1; }));
    ASSERT_TRUE(spinUntil([&] { return h.daemon.operations().count("access") >= 2; }));
    h.call("access");
    EXPECT_EQ(h.daemon.operations().count("getVersion"), 1);
}

// A helper that the real installation replaces: its restart interrupts the connection while
// the installation still runs.
TEST(HelperVersionCheck, AReinstallThatRestartsTheHelperEndsConnectedWithTheTunnelBack) {
    HelperLinkLimits linkLimits;
    linkLimits.reconnection = 5000ms;  // a reconnection that never ends fails at this limit
    LinkHarness h({}, linkLimits);
    h.realInstall = true;
    ASSERT_TRUE(h.daemon.start());
    struct StopsTheInstalledCopy {
        ~StopsTheInstalledCopy() {
            auto stopped = std::make_shared<QSemaphore>();
            h.vpn->plugin->shutdownTunnel(stopped);
            stopped->tryAcquire(1, 2000);
        }
        LinkHarness& h;
    } cleanup{h};
    // An older build, answered once the tunnel is on.
    h.daemon.control("getVersion", {{"build", "0.9"}, {"delay_ms", 1000}});
    h.switchOn();
    ASSERT_TRUE(spinUntil([&] { return h.installs == 1 && !h.daemon.running(); }));
    const auto restored = [&] {
        return !h.link->reconnectInProgress() && h.call("get_status").value() == QVariant(true);
    };
    ASSERT_TRUE(spinUntil(restored));
    EXPECT_TRUE(h.link->hasConnection());
    EXPECT_TRUE(h.notifier->identifiers.isEmpty());
    EXPECT_TRUE(h.appCalls.isEmpty());
    EXPECT_EQ(h.installs, 1);
}

TEST(HelperVersionCheck, SameBuildOrNoAnswer) {
    HelperLinkLimits linkLimits;
    linkLimits.versionCheck = 200ms;
    LinkHarness h({}, linkLimits);
    ASSERT_TRUE(h.daemon.start());
    h.daemon.control("getVersion", {{"silent", true}});
    h.call("access");
    spinFor(400ms);
    h.daemon.control("getVersion", {{"build", "1.0"}});
    h.call("access");  // no answer last time: asks again
    spinFor(200ms);
    h.call("access");  // same build: never again
    spinFor(200ms);
    EXPECT_EQ(h.daemon.operations().count("getVersion"), 2);
    EXPECT_EQ(h.prompts, 0);
}

TEST(HelperLinkConnections, ReplacedConnectionsLateInitMarksNothingReady) {
    VpnPluginLimits limits;
    limits.helperInit = 200ms;
    LinkHarness h(limits);
    ASSERT_TRUE(h.daemon.start());
    h.daemon.control("tunnelInit", {{"delay_ms", 600}});
    const auto init = h.call("init", device());
    ASSERT_TRUE(init.isError());
    EXPECT_EQ(init.channelError().code, QStringLiteral("timeout"));
    h.daemon.control("access", {{"silent", true}});  // the new connection never gets ready
    h.link->reconnectHelper();                       // replaced while the old init is still out
    spinFor(800ms);
    EXPECT_FALSE(h.vpn->plugin->helperReady());
    EXPECT_TRUE(h.link->hasConnection());
}

TEST(HelperQuit, AnsweringSilentAndUnreachableDaemons) {
    AppDelegateLimits limits;
    limits.shutdown = 300ms;
    AppDelegate delegate(QStringLiteral("kestro-quit-test-%1").arg(::getpid()), limits);

    LinkHarness h;
    ASSERT_TRUE(h.daemon.start());
    h.switchOn();
    delegate.applicationWillTerminate(h.vpn->plugin.get());
    EXPECT_FALSE(h.vpn->plugin->vpnOn());
    EXPECT_TRUE(h.daemon.waitForExit());  // it was asked to exit and did

    LinkHarness silent;
    ASSERT_TRUE(silent.daemon.start());
    silent.daemon.control("exitHelper", {{"silent", true}});
    silent.call("access");
    delegate.applicationWillTerminate(silent.vpn->plugin.get());  // ends at the bound
    EXPECT_EQ(silent.daemon.operations().count("exitHelper"), 1);
    EXPECT_TRUE(silent.daemon.running());

    LinkHarness gone;  // installed, but nothing serves the socket
    auto failed = std::make_shared<QSemaphore>();
    gone.vpn->plugin->shutdownTunnel(failed);
    EXPECT_TRUE(failed->tryAcquire(1, 5000));

    LinkHarness missing({}, {}, false);  // not installed: nothing to stop, nothing installed
    auto nothing = std::make_shared<QSemaphore>();
    missing.vpn->plugin->shutdownTunnel(nothing);
    EXPECT_TRUE(nothing->tryAcquire(1, 1000));
    EXPECT_EQ(missing.prompts, 0);
    EXPECT_FALSE(missing.link->hasConnection());
}

// Two runs of the program, each switching the tunnel on through the helper and quitting:
// `starts` counts the helper's starts so far (one per run), `ended` says when the quit helper
// is gone, and `afterQuit` checks what the quit left behind before the next program start.
void switchOnAndQuitTwice(LinkHarness& h, AppDelegate& delegate,
                          const std::function<size_t()>& starts, const std::function<bool()>& ended,
                          const std::function<void()>& afterQuit = {}) {
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(h.call("access").value(), QVariant(QStringLiteral("0")));
        h.switchOn();
        EXPECT_EQ(h.call("get_status").value(), QVariant(true));
        EXPECT_EQ(starts(), size_t(run));
        delegate.applicationWillTerminate(h.vpn->plugin.get());
        ASSERT_TRUE(kestro::testing::spinUntil(ended));
        if (afterQuit) afterQuit();
        h.startProgram();
    }
}

// Quitting asks the helper to exit; the next start of the program finds it installed but not
// running and starts it again, so helper mode keeps working across quits.
TEST(HelperQuit, AnInstalledHelperIsStartedAgainAtTheNextProgramStart) {
    AppDelegateLimits limits;
    AppDelegate delegate(QStringLiteral("kestro-restart-test-%1").arg(::getpid()), limits);
    LinkHarness h({}, {}, false);
    h.installProgram();
    h.startProgram();

    switchOnAndQuitTwice(
        h, delegate, [&] { return h.started.snapshot().size(); },
        [&] { return h.startedHelpersEnded(); });
    // Reaching a running helper to stop it starts none.
    auto stopped = std::make_shared<QSemaphore>();
    h.vpn->plugin->shutdownTunnel(stopped);
    EXPECT_TRUE(kestro::testing::spinUntil([&] { return stopped->available() > 0; }));
    EXPECT_EQ(h.started.snapshot().size(), size_t(2));
}

// Where a service manager listens on the helper's socket, the installed helper is started
// by the first client that reaches it, serves on the socket it was handed, and leaves it
// bound when it is asked to go, so the next program start starts it again; the link starts
// nothing itself.
TEST(HelperActivation, TheServiceManagersSocketStartsTheInstalledHelperOnDemand) {
    AppDelegateLimits limits;
    AppDelegate delegate(QStringLiteral("kestro-activation-test-%1").arg(::getpid()), limits);
    LinkHarness h({}, {}, false);
    h.installProgram();
    h.site.connection.startService = nullptr;
    kestro::testing::SocketActivator manager(h.daemon.socketPath(), h.site.installPath,
                                             {"--config", h.site.installPath + ".json"});
    ASSERT_TRUE(manager.listen());
    h.startProgram();

    switchOnAndQuitTwice(
        h, delegate, [&] { return manager.starts(); }, [&] { return !manager.running(); },
        [&] {
            EXPECT_TRUE(QFileInfo(h.daemon.socketPath()).exists())
                << "the helper removed the socket";
        });
    EXPECT_TRUE(h.started.snapshot().empty());
}

// A helper handed sockets it cannot serve on says why and ends; sockets handed to another
// process are not its own, and it listens itself.
TEST(HelperActivation, ThePassedSocketIsCheckedBeforeItIsServed) {
    HelperDaemonProcess daemon(kestro::testing::HelperProgram::Installed);
    const QString program = kestro::testing::binDir() + "/kestro-helper";
    struct Case {
        const char* name;
        bool listening;
        bool otherPath;
        int pidOffset;
        int exitCode;  // -1: it serves
        const char* says;
    };
    const Case cases[] = {
        {"bound elsewhere", true, true, 0, 2, "not to"},
        {"not listening", false, false, 0, 2, "does not listen"},
        {"for another process", true, false, 1, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bound = c.otherPath ? daemon.path("run/other.sock") : daemon.socketPath();
        kestro::testing::SocketActivator manager(bound, program, {"--config", daemon.configPath()});
        int fd = -1;
        if (c.listening) {
            ASSERT_TRUE(manager.listen(false));
            fd = manager.fd();
        } else {
            fd = kestro::testing::SocketActivator::boundSocket(bound);
            ASSERT_GE(fd, 0);
        }
        const QString errors = daemon.path("errors.txt");
        const pid_t pid = manager.spawn(fd, c.pidOffset, errors);
        ASSERT_GT(pid, 0);
        if (c.exitCode >= 0) {
            int code = -1;
            ASSERT_TRUE(spinUntil([&] { return (code = manager.waitForExit(pid)) >= 0; }));
            EXPECT_EQ(code, c.exitCode);
            QFile said(errors);
            ASSERT_TRUE(said.open(QIODevice::ReadOnly));
            EXPECT_TRUE(said.readAll().contains(c.says));
        } else {
            // It made a socket of its own on the configured path and serves there.
            EXPECT_TRUE(spinUntil([&] {
                QLocalSocket probe;
                probe.connectToServer(daemon.socketPath());
                return probe.waitForConnected(100) && manager.waitForExit(pid) < 0;
            }));
        }
        if (!c.listening) ::close(fd);
    }
}

}  // namespace
}  // namespace kestro::host::testing
