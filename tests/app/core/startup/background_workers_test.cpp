/*
 * Tests the work done outside the interface: background fetches, the repeat event of the
 * foreground service, pushed messages, and runInOwnContext, which gives a piece of work a context
 * of its own. In the BackgroundRun fixture, options() supplies a prepare step that puts recording
 * and in-memory services into the run's context, and an inspect step that copies the state at the
 * run's end into a WorkerView. Local test servers record which hosts were asked and with what.
 * Beyond that, a test judges a run by what it shares with the interface: the stored preferences
 * and the log file.
 */
#include "app/core/startup/background_workers.h"

#include "app/core/base/analytics_service.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/hook.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/secure_store.h"
#include "app/core/config/remote_config.h"
#include "app/core/startup/startup_values.h"
#include "app/engagement/local_notifications.h"
#include "app/platform/app_directories.h"
#include "app/platform/secure_storage.h"
#include "app/service/api_client.h"
#include "app/service/host_state.h"
#include "tests/support/run_task.h"
#include "testservice/config_routes.h"
#include "testservice/test_service.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

namespace kestro::core {
namespace {

using kestro::testing::runTask;
using kestro::testing::spinUntil;
using testservice::ConfigContent;
using testservice::TestService;
using namespace std::chrono_literals;

const QString kConfigPath = QStringLiteral("/api/v3/configurations");

// Keeps the ids in the order they were finished, so a test sees a task that was finished twice as
// well as one that was not finished at all.
class RecordingFetchService : public BackgroundFetchService {
public:
    void finish(const QString& taskId) override { finished.push_back(taskId); }
    std::vector<QString> finished;
};

// Only stores the handler it is given; the test then plays the service and sends the events
// through it.
class FakeForegroundService : public ForegroundTaskService {
public:
    void setTaskHandler(EventHandler handler) override { this->handler = std::move(handler); }
    void initialize() override { initialized = true; }
    EventHandler handler;
    bool initialized = false;
};

// A configuration server on 127.0.0.1, answering or refusing.
struct ConfigHost {
    explicit ConfigHost(int failWith) {
        // 0 makes the host answer with the configuration; the tests pass 500 for a host that
        // refuses.
        content->failWith = failWith;
        // Both languages hold the same greeting, so a test does not depend on which of the two a
        // run asks for.
        content->config["en"] = R"({"greeting":"hello"})";
        content->config["zh_hans"] = R"({"greeting":"hello"})";
        // A constructor has no result to return, so the outcome is kept here and the tests assert
        // it before they use the host.
        started = service.start();
        testservice::addConfigRoutes(service.api(), service.legacy(), content);
    }
    QString address() const { return service.baseUrl().toString(); }
    // Picks the configuration requests out of everything the server received. A body that does not
    // parse is still added, as a null Json, so the size stays equal to the number of such
    // requests.
    std::vector<Json> configBodies() const {
        std::vector<Json> bodies;
        for (const auto& request : service.requests()) {
            if (request.path != kConfigPath) continue;
            auto parsed = parseJson(request.body);
            bodies.push_back(parsed ? *parsed : Json());
        }
        return bodies;
    }

    TestService service;
    std::shared_ptr<ConfigContent> content = std::make_shared<ConfigContent>();
    bool started = false;
};

// What a run's own context looked like at its end, read on its thread.
struct WorkerView {
    // Guards the fields below, which the run writes on its own thread while the test reads them on
    // another.
    std::mutex mutex;
    bool done = false;
    bool inBackground = false;
    double stage = 0;
    // Starts at -1 so that a view that was never filled differs from both values the tests expect,
    // 30 and 0.
    int refreshInterval = -1;
    QString greeting;
};

// The test's own thread plays the interface: it shares only the stored files with a run.
class BackgroundRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The profile names the test service's own certificate authority as a root. It must be
        // installed before a run asks a ConfigHost, as the hosts' certificates are checked against
        // it.
        setDeploymentProfile(DeploymentProfile(
            Json{{"root_certificates", {TestService::caCertificatePath().toStdString()}}}));
        service::installProfileRootCertificates();
        auto made = runTask(PreferenceStore::create(platformPreferencesOpener()));
        // made tells whether the task came to an end, *made whether it delivered a store.
        ASSERT_TRUE(made && *made);
        prefs_ = std::move(*made);
        // The platform's preferences outlast a test. A leftover backgroundLastRun would make a
        // first run look like a later one, and a leftover nextConfig could keep a run from asking
        // any host.
        for (const char* key : {"backgroundLastRun", "foregroundLastRun", "nextConfig"}) {
            ASSERT_TRUE(runTask(prefs_->removePreference(QString::fromLatin1(key))));
        }
    }

    void setPreference(const char* key, const QString& value) {
        ASSERT_TRUE(runTask(prefs_->setPreference(QString::fromLatin1(key), value)));
    }
    // Reloads first, because a run writes through a store of its own and prefs_ may still hold the
    // older values.
    std::optional<QString> storedPreference(const char* key) {
        runTask(prefs_->reloadPreferences());
        return prefs_->getPreferenceString(QString::fromLatin1(key));
    }
    // Puts the next configuration an hour ahead, so a run finds no refresh due and leaves the
    // hosts alone.
    void dueLater() {
        setPreference("nextConfig",
                      QDateTime::currentDateTime().addSecs(3600).toString(Qt::ISODateWithMs));
    }

    // Options that give the run a recording analytics back-end, an in-memory keychain and
    // the host list, and report what its context held at the end.
    WorkerContextOptions options(QStringList hosts = {}, QString chosen = {}) {
        WorkerContextOptions made;
        made.settleQuiet = 50ms;
        // Runs inside the run's own context, so the services and hosts set here do not replace
        // those of the test. Everything is captured by value or shared pointer, because the run
        // uses it on another thread.
        made.prepare = [log = log_, hosts, chosen] {
            setAnalyticsBackendMaker([log](const CloudAppOptions&) {
                return std::make_unique<RecordingAnalyticsBackend>(log);
            });
            setSecureStorage(std::make_shared<platform::MemorySecureStorage>());
            service::hostState().storedHostList = hosts;
            service::hostState().chosenHost = chosen;
        };
        // Holds the view itself and not the fixture: a test may put a new one in view_, and a run
        // started before that keeps writing to its own.
        made.inspect = [view = view_] {
            std::lock_guard lock(view->mutex);
            view->done = true;
            view->inBackground = inBackgroundWorker();
            view->stage = startupStage.get();
            view->refreshInterval = RemoteConfig::current().refreshIntervalMinutes;
            view->greeting = RemoteConfig::current().text("greeting");
        };
        return made;
    }

    bool runBackground(QString taskId = QStringLiteral("task-1"), bool timeout = false,
                       WorkerContextOptions given = {}) {
        // Options without a prepare step count as not given: the defaults replace them whole,
        // along with anything else that was set in them. Callers should therefore start from
        // options().
        if (!given.prepare) given = options();
        return runTask(backgroundFetchHeadlessTask({taskId, timeout}, &fetchService_, given), 30s);
    }

    std::vector<Json> runEvents() const {
        std::vector<Json> found;
        for (const auto& event : log_->events) {
            // An event without parameters is kept as a null Json, so the number of entries still
            // equals the number of runs recorded.
            if (event.name == QLatin1String("scheduled_process_run"))
                found.push_back(event.parameters.value_or(Json()));
        }
        return found;
    }

    std::unique_ptr<PreferenceStore> prefs_;
    RecordingFetchService fetchService_;
    std::shared_ptr<RecordingAnalyticsBackend::Log> log_ =
        std::make_shared<RecordingAnalyticsBackend::Log>();
    std::shared_ptr<WorkerView> view_ = std::make_shared<WorkerView>();
};

TEST_F(BackgroundRun, FirstRunNotYetDueRecordsTheRunAndAsksNoHost) {
    ConfigHost host(0);
    ASSERT_TRUE(host.started);
    dueLater();
    ASSERT_TRUE(runBackground(QStringLiteral("task-1"), false, options({host.address()})));

    EXPECT_EQ(fetchService_.finished, std::vector<QString>{"task-1"});
    EXPECT_TRUE(host.configBodies().empty());
    const auto events = runEvents();
    ASSERT_EQ(events.size(), 1u);
    // With no earlier run stored, value is 1, the duration 0 and last_run empty. A later run
    // reports value 0, as the next test shows.
    EXPECT_EQ(events[0], (Json{{"value", 1},
                              {"type", "background - headless"},
                              {"duration", 0},
                              {"last_run", ""}}));
    const auto stored = storedPreference("backgroundLastRun");
    ASSERT_TRUE(stored);
    // The stored time has six digits of fraction, as in 2026-01-02 10:20:30.123456. The next run
    // reads this text back, so the form is part of what runs agree on.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}$)"))
                    .match(*stored)
                    .hasMatch())
        << stored->toStdString();
    std::lock_guard lock(view_->mutex);
    EXPECT_TRUE(view_->inBackground);
    // A background fetch sets the interval to 30 in its own context, while the foreground repeat
    // event further down leaves it at 0.
    EXPECT_EQ(view_->refreshInterval, 30);
}

TEST_F(BackgroundRun, PreviousRunGivesItsTimeToTheMinuteAndTheMinutesSince) {
    const QString previous = QStringLiteral("2026-01-02 10:20:30.123456");
    setPreference("backgroundLastRun", previous);
    dueLater();
    // The expected minutes, worked out from the same local time. The integer division drops the
    // rest, so 150 seconds give 2 minutes.
    const qint64 before =
        QDateTime::fromString(QStringLiteral("2026-01-02T10:20:30.123"), Qt::ISODateWithMs)
            .secsTo(QDateTime::currentDateTime()) /
        60;
    ASSERT_TRUE(runBackground());

    const auto events = runEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["value"], 0);
    EXPECT_EQ(events[0]["last_run"], "2026-01-02 10:20");
    const qint64 minutes = events[0]["duration"].get<qint64>();
    // The run reads the clock a little later than the test did, so it may already count one minute
    // more.
    EXPECT_GE(minutes, before);
    EXPECT_LE(minutes, before + 1);
    EXPECT_NE(storedPreference("backgroundLastRun"), previous);
}

// The task must be reported as finished even though no work is done for it: no event is recorded
// and no last run is stored.
TEST_F(BackgroundRun, TimedOutTaskOnlyFinishes) {
    ASSERT_TRUE(runBackground(QStringLiteral("late"), true));
    EXPECT_EQ(fetchService_.finished, std::vector<QString>{"late"});
    EXPECT_TRUE(runEvents().empty());
    EXPECT_EQ(storedPreference("backgroundLastRun"), std::nullopt);
}

TEST_F(BackgroundRun, AsksCandidatesInOrderUntilOneAnswers) {
    ConfigHost failing(500);
    ConfigHost answering(0);
    ASSERT_TRUE(failing.started && answering.started);
    struct Case {
        const char* name;
        QString chosen;
        QStringList list;
        int failingAsked, answeringAsked;
        bool applied;
    };
    // The number pairs are the requests expected at the failing and at the answering host. In the
    // second case the chosen host also stands in the list, yet it is asked once and the failing
    // one not at all, since the first answer ends the search.
    const std::vector<Case> cases = {
        {"list in order", {}, {failing.address(), answering.address()}, 1, 1, true},
        {"chosen host first", answering.address(), {failing.address(), answering.address()}, 0, 1,
         true},
        {"none answers", {}, {failing.address()}, 1, 0, false},
        {"no candidate", {}, {}, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both servers live through all the cases and keep their requests, so only the growth
        // during this run counts.
        const size_t failingBefore = failing.configBodies().size();
        const size_t answeringBefore = answering.configBodies().size();
        // A fresh view, so done and greeting can only come from this case's run.
        view_ = std::make_shared<WorkerView>();
        // A case that applied a configuration leaves a next time behind, and the following case
        // would then find nothing due and ask no host.
        ASSERT_TRUE(runTask(prefs_->removePreference(QStringLiteral("nextConfig"))));
        ASSERT_TRUE(runBackground(QStringLiteral("task"), false, options(c.list, c.chosen)));

        const auto failingBodies = failing.configBodies();
        const auto answeringBodies = answering.configBodies();
        EXPECT_EQ(failingBodies.size() - failingBefore, size_t(c.failingAsked));
        EXPECT_EQ(answeringBodies.size() - answeringBefore, size_t(c.answeringAsked));
        for (const auto* bodies : {&failingBodies, &answeringBodies}) {
            for (const auto& body : *bodies) EXPECT_EQ(body.value("state", ""), "bh");
        }
        // An applied answer schedules the next one in the shared preferences.
        EXPECT_EQ(storedPreference("nextConfig").has_value(), c.applied);
        std::lock_guard lock(view_->mutex);
        EXPECT_TRUE(view_->done);
        EXPECT_EQ(view_->greeting, c.applied ? QStringLiteral("hello") : QString());
    }
    // Every case finishes its task, including those in which no host answers or there is none to
    // ask.
    EXPECT_EQ(fetchService_.finished.size(), cases.size());
}

// An administrator signed out keeps the role in a stored record without data; the pinned
// host of such a user is a candidate too.
TEST_F(BackgroundRun, PinnedHostOfASignedOutAdministratorIsAsked) {
    ConfigHost pinned(0);
    ASSERT_TRUE(pinned.started);
    setPreference("host", pinned.address());
    auto keychain = std::make_shared<platform::MemorySecureStorage>();
    // The empty data stands for nobody signed in, while roles still names the administrator. The
    // record is encrypted first because the store reads it in that form.
    keychain->setEntry(secureStoreAccountName(), QStringLiteral("user"),
                       encryptForStore(QStringLiteral(R"({"data":{},"roles":["admin"]})")));
    WorkerContextOptions given = options();
    // base() must come first: it installs an empty keychain of its own, which would otherwise
    // replace the one holding the record. It also sets no hosts, so the pinned one is the only
    // candidate.
    given.prepare = [base = given.prepare, keychain] {
        base();
        setSecureStorage(keychain);
    };
    ASSERT_TRUE(runBackground(QStringLiteral("task"), false, given));
    // SetUp does not clear this key, so it is removed here, before the checks, to keep the host
    // from becoming a candidate in later tests.
    ASSERT_TRUE(runTask(prefs_->removePreference(QStringLiteral("host"))));

    EXPECT_EQ(pinned.configBodies().size(), 1u);
    std::lock_guard lock(view_->mutex);
    EXPECT_EQ(view_->greeting, QStringLiteral("hello"));
}

// A background run is never the application in the foreground.
TEST_F(BackgroundRun, AsksForTheConfigurationAsNotActive) {
    ConfigHost answering(0);
    ASSERT_TRUE(answering.started);
    ASSERT_TRUE(runBackground(QStringLiteral("task"), false, options({answering.address()})));
    const auto bodies = answering.configBodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The fallback is a null Json, which is not equal to false, so a request that leaves the field
    // out fails here too.
    EXPECT_EQ(bodies[0].value("active", Json()), Json(false));
}

TEST_F(BackgroundRun, LeavesTheCallersContextAndLogFile) {
    ConfigHost answering(0);
    ASSERT_TRUE(answering.started);
    // These values mark the test's own context. A run that shared it would overwrite them with its
    // own stage, host and greeting, and the checks after the run would show it.
    startupStage.set(42.0);
    service::hostState().chosenHost = QStringLiteral("https://interface.example");
    RemoteConfig::current().values = Json{{"greeting", "interface"}};
    const QString logPath = QDir(platform::applicationSupportDirectory()).filePath("logs.txt");
    QDir().mkpath(QFileInfo(logPath).absolutePath());
    {
        // The inner block closes the file, and so writes out its text, before the run opens the
        // same log.
        QFile log(logPath);
        ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
        log.write("interface record\n");
    }

    ASSERT_TRUE(runBackground(QStringLiteral("task"), false, options({answering.address()})));

    EXPECT_EQ(startupStage.get(), 42.0);
    EXPECT_EQ(service::chosenHost(), QStringLiteral("https://interface.example"));
    EXPECT_EQ(RemoteConfig::current().text("greeting"), "interface");
    EXPECT_FALSE(inBackgroundWorker());
    {
        std::lock_guard lock(view_->mutex);
        EXPECT_EQ(view_->stage, 9.0);  // the run built its own services
        EXPECT_EQ(view_->greeting, "hello");
    }
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // This check fails if the run empties or replaces the file, and the next one if it writes
    // nothing, so together they show that the run appends.
    EXPECT_TRUE(text.startsWith("interface record\n"));
    EXPECT_TRUE(text.contains("----------PROD LOGS----------"));
    // The fixture opens no context of its own, so the marked host and greeting would otherwise
    // stay for later tests.
    service::hostState() = service::HostState{};
    RemoteConfig::current().values = Json::object();
}

// A pushed message is handled in a worker too: it adds to the interface's log file.
TEST_F(BackgroundRun, APushRunAddsToTheInterfacesLogFile) {
    const QString logPath = QDir(platform::applicationSupportDirectory()).filePath("logs.txt");
    QDir().mkpath(QFileInfo(logPath).absolutePath());
    {
        QFile log(logPath);
        // Truncating drops what earlier runs logged, so the lines found after the marker can only
        // come from this push.
        ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
        log.write("interface record\n");
    }
    engagement::PushMessage message;
    message.data = Json{{"title", "hello"}};
    // The push gets the same options as a fetch, so its inspect step fills view_ in the same way.
    ASSERT_TRUE(runTask(backgroundPushEntry(message, options()), 30s));
    {
        std::lock_guard lock(view_->mutex);
        EXPECT_TRUE(view_->done);
        EXPECT_TRUE(view_->inBackground);
    }
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.startsWith("interface record\n"));
    EXPECT_TRUE(text.contains("----------PROD LOGS----------"));
}

// A refresh that applies a configuration finds the configuration steps and the device facts
// set in its own context, as the interface does.
TEST_F(BackgroundRun, ARefreshFindsTheConfigurationStepsAndDeviceFactsSet) {
    ConfigHost answering(0);
    ASSERT_TRUE(answering.started);
    auto made = options({answering.address()});
    auto unset = std::make_shared<QStringList>();
    // Extends the default inspect step, which still fills the view. The list of unset hooks is
    // taken here because this step runs in the run's own context, at its end.
    made.inspect = [inspect = made.inspect, unset] {
        inspect();
        *unset = unsetHookCalls();
    };
    ASSERT_TRUE(runBackground(QStringLiteral("task"), false, made));
    {
        std::lock_guard lock(view_->mutex);
        // A run that applied nothing might never reach the configuration steps, and the check
        // below would then pass without having tested them.
        ASSERT_EQ(view_->greeting, "hello") << "the run applied no configuration";
    }
    // Entries begin with the name of the hook group and a dot. Only these two groups are required
    // here; hooks of other groups may stay unset in a test.
    const QStringList missing = unset->filter(
        QRegularExpression(QStringLiteral("^(RemoteConfigSteps|DeviceFactSources)\\.")));
    EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
}

TEST_F(BackgroundRun, ForegroundRepeatEventRefreshesWithoutTouchingTheInterval) {
    dueLater();
    FakeForegroundService foreground;
    foregroundTaskCallback(&foreground, options());
    ASSERT_TRUE(foreground.initialized);
    ASSERT_TRUE(foreground.handler);

    // Handled without starting a run, which is why a single event is expected below although two
    // are sent.
    foreground.handler(QStringLiteral("onStart"));
    foreground.handler(QStringLiteral("onRepeatEvent"));
    // The run goes on in its own thread after the event has been sent, so the test watches the
    // view, taking its lock for each look.
    ASSERT_TRUE(spinUntil(
        [view = view_] {
            std::lock_guard lock(view->mutex);
            return view->done;
        },
        30s));
    ASSERT_TRUE(spinUntil([this] { return !runEvents().empty(); }));

    const auto events = runEvents();
    ASSERT_EQ(events.size(), 1u);  // "onStart" ran nothing
    EXPECT_EQ(events[0]["type"], "foreground - headless");
    EXPECT_TRUE(storedPreference("foregroundLastRun"));
    std::lock_guard lock(view_->mutex);
    EXPECT_EQ(view_->refreshInterval, 0);
}

TEST(RunInOwnContext, ErrorOfTheWorkReachesTheCaller) {
    std::function<QCoro::Task<>()> work = []() -> QCoro::Task<> {
        throw std::runtime_error("set-up failed");
        // Never reached, but it makes the lambda a coroutine. The exception is then held in the
        // task and thrown again where the task is awaited, not at the call of work.
        co_return;
    };
    // The lambda object is gone at the end of this statement while its coroutine may still be
    // waiting. It therefore captures nothing and takes the work as a parameter, which the
    // coroutine frame keeps.
    auto task = [](std::function<QCoro::Task<>()> inner) -> QCoro::Task<bool> {
        try {
            auto run = runInOwnContext(std::move(inner));
            co_await run;
        } catch (const std::runtime_error&) {
            co_return true;
        }
        co_return false;
    }(std::move(work));
    const auto caught = runTask(std::move(task));
    ASSERT_TRUE(caught);
    EXPECT_TRUE(*caught);
}

// Past its time limit the caller hears of it at once, but the run's context stays until
// the work has ended: nothing is torn down under it.
TEST(RunInOwnContext, TheTimeLimitNeverTearsTheContextDownUnderTheWork) {
    // The flags are shared pointers because the work and the inspect step use them on the run's
    // thread, after the caller has already been let go.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto inspectedAfterWork = std::make_shared<std::atomic<int>>(0);  // 1 before, 2 after
    std::function<QCoro::Task<>()> work = [release, finished]() -> QCoro::Task<> {
        while (!release->load()) co_await sleepFor(5ms);
        startupStage.set(77.0);  // the run's own context, still there
        finished->store(true);
    };
    WorkerContextOptions options;
    // The work waits for release, which is set only after the caller has returned, so the 20 ms
    // are sure to run out first.
    options.limit = 20ms;
    options.settleQuiet = 10ms;
    options.settleLimit = 100ms;
    options.inspect = [finished, inspectedAfterWork] {
        inspectedAfterWork->store(finished->load() ? 2 : 1);
    };
    auto task = [](std::function<QCoro::Task<>()> inner,
                   WorkerContextOptions limits) -> QCoro::Task<bool> {
        try {
            auto run = runInOwnContext(std::move(inner), std::move(limits));
            // Throws once the limit has passed, though the work is still waiting; the task then
            // yields true.
            co_await run;
        } catch (const std::exception&) {
            co_return true;
        }
        co_return false;
    }(std::move(work), std::move(options));
    const auto timedOut = runTask(std::move(task));
    ASSERT_TRUE(timedOut) << "the caller waited past the run's limit";
    EXPECT_TRUE(*timedOut);
    // 0 means that the inspect step, which comes at the run's end, has not been called yet,
    // although the caller already has its exception.
    EXPECT_EQ(inspectedAfterWork->load(), 0);  // the context is still up

    // Only now can the work end. It sets finished, and the inspect step that follows must find it
    // set and store 2; a 1 would mean the context was being closed while the work still ran.
    release->store(true);
    EXPECT_TRUE(spinUntil([&] { return inspectedAfterWork->load() != 0; }));
    EXPECT_TRUE(finished->load());
    EXPECT_EQ(inspectedAfterWork->load(), 2);
}

}  // namespace
}  // namespace kestro::core
