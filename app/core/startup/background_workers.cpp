/*
 * Runs work apart from the interface: scheduled configuration refreshes and the handling of push
 * messages. The work is packed into a callable, and runInOwnContext runs it on a new thread with
 * its own execution context and event loop while the calling coroutine is suspended. Errors come
 * back as an exception pointer and are rethrown to the caller. A refresh registers the services,
 * loads what it depends on, records the run and then tries hosts in turn until one answers; if
 * none does, it reloads the application state.
 */
#include "app/core/startup/background_workers.h"

#include "app/account/user_model.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/app_error.h"
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/json.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/startup/register_services.h"
#include "app/core/startup/reloads.h"
#include "app/engagement/local_notifications.h"
#include "app/service/host_discovery.h"
#include "app/service/host_state.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>

namespace kestro::core {

namespace {

const Logger backgroundWorkersLog("BackgroundWorkers");

// Set at the start of both kinds of worker run, before registerServices, so that code running
// during registration can already ask inBackgroundWorker().
const ContextValue<bool> backgroundWorkerFlag{false};

const QString kStateLabel = QStringLiteral("headless");
constexpr int kDefaultBackgroundInterval = 30;

// --- the worker thread -------------------------------------------------------------------

struct WorkerRun {
    std::function<QCoro::Task<>()> work;
    std::exception_ptr error;
    bool finished = false;
    QEventLoop* loop = nullptr;
};

// Lets no exception out: a failure is stored in the run, so finished is set and the loop is told
// to quit on every path.
QCoro::Task<> driveWork(WorkerRun* run) {
    try {
        auto inner = run->work();
        co_await inner;
    } catch (...) {
        run->error = std::current_exception();
    }
    run->finished = true;
    if (run->loop) run->loop->quit();
}

// Handles events until none came for `quiet`, at most `limit`.
void settle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
    auto* dispatcher = QThread::currentThread()->eventDispatcher();
    if (!dispatcher) return;
    QElapsedTimer total;
    total.start();
    QElapsedTimer idle;
    idle.start();
    while (total.elapsed() < limit.count() && idle.elapsed() < quiet.count()) {
        QCoreApplication::sendPostedEvents();
        if (dispatcher->processEvents(QEventLoop::AllEvents)) {
            idle.restart();
        } else {
            // Nothing was pending; the short sleep keeps the wait from using a full processor
            // core.
            QThread::msleep(2);
        }
    }
    // Deferred deletions are asked for by type, because a plain sendPostedEvents() can leave them
    // queued when no event loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Body of the worker thread. The order matters: context, prepare, work, settling, inspect, then
// teardown. Whatever fails first is the error reported, and a failing prepare means the work never
// starts.
void runOnWorkerThread(std::function<QCoro::Task<>()> work, const WorkerContextOptions& options,
                       const AsyncCompletion<std::exception_ptr>& done) {
    WorkerRun run;
    run.work = std::move(work);
    {
        auto context = std::make_unique<ExecutionContext>(options.name);
        ExecutionContext::Scope scope(*context);
        try {
            if (options.prepare) options.prepare();
            QEventLoop loop;
            run.loop = &loop;
            auto task = driveWork(&run);
            // Work that never suspends has finished by now, and its quit() came before exec() and
            // had no effect. Entering the loop in that case would wait for a quit that no longer
            // comes.
            if (!run.finished) {
                // Past the limit the caller is told at once, but the context stays until the
                // work has ended (its own requests are bounded): tearing it down would leave
                // the suspended work resuming into freed services.
                QTimer::singleShot(options.limit, &loop, [done] {
                    done.complete(std::make_exception_ptr(
                        AppError(QStringLiteral("background run over its time limit"))));
                });
                loop.exec();
            }
            run.loop = nullptr;
            settle(options.settleQuiet, options.settleLimit);
            if (options.inspect) options.inspect();
        } catch (...) {
            // An error from the work itself takes precedence over one thrown later by settling or
            // inspecting.
            if (!run.error) run.error = std::current_exception();
        }
        // Torn down inside its own scope, so that what it owns still finds its context.
        context.reset();
    }
    // Comes after the context is gone, so a caller that was not released by the time limit resumes
    // only once the worker's services have been torn down.
    done.complete(run.error);
}

// --- the run's steps ---------------------------------------------------------------------

QString localRunTime() {
    using namespace std::chrono;
    const auto micros =
        duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    // The pattern ends at the point, and the microseconds are padded to six digits: a remainder of
    // 4500 becomes "004500", which parseRunTime reads back as 4 milliseconds.
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.")) +
           QStringLiteral("%1").arg(micros % 1000000, 6, 10, QLatin1Char('0'));
}

// Reads the stored run time ("2026-01-02 10:20:30.123456", or its ISO form); invalid when
// it does not parse.
QDateTime parseRunTime(const QString& text) {
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4}-\d{2}-\d{2})[ T](\d{2}:\d{2})(?::(\d{2})(?:\.(\d+))?)?$)"));
    const auto match = form.match(text.trimmed());
    if (!match.hasMatch()) return {};
    const QString seconds = match.captured(3).isEmpty() ? QStringLiteral("00") : match.captured(3);
    // Pads, then cuts to exactly three digits: "5" becomes "500", "123456" becomes "123", and a
    // missing fraction becomes "000".
    const QString millis = (match.captured(4) + QStringLiteral("000")).left(3);
    return QDateTime::fromString(
        match.captured(1) + QLatin1Char('T') + match.captured(2) + QLatin1Char(':') + seconds +
            QLatin1Char('.') + millis,
        Qt::ISODateWithMs);
}

// The previous run's text cut three characters before its first "." (to the minute).
QString lastRunText(const QString& previous) {
    // For "2026-01-02 10:20:30.123456" the point is at index 19, so 16 characters remain:
    // "2026-01-02 10:20". Text without a point is returned whole, and the lower bound of 0 covers
    // a point near the start.
    const qsizetype dot = previous.indexOf(QLatin1Char('.'));
    if (dot < 0) return previous;
    return previous.left(std::max<qsizetype>(dot - 3, 0));
}

// The order is the order of the attempts: the chosen host, an administrator's stored host, then
// the host list. Empty and repeated names are dropped, so a chosen "a" with the list "b", "a", "c"
// gives "a", "b", "c". The user must be restored before the role is read.
QStringList candidateHosts(const account::UserModel& user) {
    QStringList hosts;
    const auto add = [&hosts](const QString& host) {
        if (!host.isEmpty() && !hosts.contains(host)) hosts << host;
    };
    add(service::chosenHost());
    // The administrator check: a signed-out administrator keeps the role.
    if (user.isAdminUser()) {
        if (const auto* store = readyPreferenceStore()) {
            add(store->getPreferenceString(QStringLiteral("host")).value_or(QString()));
        }
    }
    for (const QString& host : service::currentHostList()) add(host);
    return hosts;
}

// Only a valid time in the future holds the refresh back. With no store, no entry or an unreadable
// one, the answer is false and the refresh goes ahead.
bool configurationDueLater() {
    const auto* store = readyPreferenceStore();
    if (!store) return false;
    const auto next = store->getPreferenceString(QStringLiteral("nextConfig"));
    if (!next) return false;
    const QDateTime due = QDateTime::fromString(*next, Qt::ISODateWithMs);
    return due.isValid() && due > QDateTime::currentDateTime();
}

// Turns both a returned failure and a thrown standard exception into false, so that one bad host
// does not end the caller's loop. Host and state are taken by value because the frame outlives the
// call expression.
QCoro::Task<bool> fetchFrom(QString host, QString state) {
    FetchConfigOptions options;
    options.host = std::move(host);
    options.state = std::move(state);
    options.fallBackToStored = false;
    options.waitForNotifications = true;
    try {
        auto fetch = fetchRemoteConfig(std::move(options));
        const auto failure = co_await fetch;
        if (failure)
            backgroundWorkersLog.debug(QStringLiteral("host failed: %1").arg(failure->message));
        co_return !failure.has_value();
    } catch (const std::exception& error) {
        backgroundWorkersLog.debug(
            QStringLiteral("host failed: %1").arg(QString::fromUtf8(error.what())));
    }
    co_return false;
}

QCoro::Task<> refreshInOwnContext(QString source, bool setDefaultInterval) {
    auto refresh = runScheduledRefresh(std::move(source), setDefaultInterval);
    co_await refresh;
}

// Every repeat event starts a worker of its own. The interval argument is false here, so a
// foreground run leaves the configured refresh interval alone.
void onForegroundEvent(const QString& event, const WorkerContextOptions& options) {
    if (event != QLatin1String("onRepeatEvent")) return;  // the other events do nothing
    std::function<QCoro::Task<>()> work = [] {
        return refreshInOwnContext(QStringLiteral("foreground"), false);
    };
    spawnGuarded(runInOwnContext(std::move(work), options));
}

// The push worker's context: the services, then the message. A worker like the refreshes,
// so its log adds to the interface's file.
QCoro::Task<> handlePushInOwnContext(engagement::PushMessage message) {
    backgroundWorkerFlag.set(true);
    co_await registerServices();
    auto handling = engagement::backgroundPushHandler(std::move(message));
    co_await handling;
}

}  // namespace

bool inBackgroundWorker() {
    return backgroundWorkerFlag.get();
}

// The limit in the options bounds the caller's wait, not the thread: past it the caller gets an
// AppError while the worker goes on until its work ends. Work and options are therefore moved or
// copied into the thread's closure.
QCoro::Task<> runInOwnContext(std::function<QCoro::Task<>()> work, WorkerContextOptions options) {
    AsyncCompletion<std::exception_ptr> done;
    QThread* thread = QThread::create(
        [work = std::move(work), options, done]() mutable {
            runOnWorkerThread(std::move(work), options, done);
        });
    thread->setObjectName(options.name);
    // The QThread object belongs to the creating thread, so it is deleted by that thread's event
    // loop after the worker has finished.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    const std::exception_ptr error = co_await done;
    if (error) std::rethrow_exception(error);
}

// finish() is called after a successful run and for a task that arrives already timed out, but not
// after a failed run. A null service skips only that call.
QCoro::Task<> backgroundFetchHeadlessTask(BackgroundFetchTask task, BackgroundFetchService* service,
                                          WorkerContextOptions options) {
    if (task.timeout) {
        logDebug(QStringLiteral("[BackgroundFetch] Headless task timed-out: ") + task.taskId);
    } else {
        logDebug(QStringLiteral("[BackgroundFetch] Headless event received."));
        std::function<QCoro::Task<>()> work = [] {
            return refreshInOwnContext(QStringLiteral("background"), true);
        };
        try {
            auto run = runInOwnContext(std::move(work), std::move(options));
            co_await run;
        } catch (const std::exception& error) {
            // The task is left to the service's own time-out.
            backgroundWorkersLog.warning(
                QStringLiteral("background run failed: %1").arg(QString::fromUtf8(error.what())));
            co_return;
        }
    }
    if (service) service->finish(task.taskId);
}

void foregroundTaskCallback(ForegroundTaskService* service, WorkerContextOptions options) {
    if (!service) return;
    // Set before initialize(), so the handler is in place for the first event. The options are
    // copied because the parameter is gone once this function returns.
    service->setTaskHandler(
        [options](const QString& event) { onForegroundEvent(event, options); });
    service->initialize();
}

QCoro::Task<> backgroundPushEntry(engagement::PushMessage message, WorkerContextOptions options) {
    // This lambda is not itself a coroutine: it passes the message by value into the handler's
    // frame, which then does not depend on the capture.
    std::function<QCoro::Task<>()> work = [message] { return handlePushInOwnContext(message); };
    try {
        auto run = runInOwnContext(std::move(work), std::move(options));
        co_await run;
    } catch (const std::exception& error) {
        backgroundWorkersLog.warning(
            QStringLiteral("push run failed: %1").arg(QString::fromUtf8(error.what())));
    }
}

// The flags are set before the services are registered, and the services before anything that
// looks them up. The source, "background" or "foreground" here, names the run in the preferences,
// the analytics and the state sent to the host.
QCoro::Task<> runScheduledRefresh(QString source, bool setDefaultInterval) {
    backgroundWorkerFlag.set(true);
    engagement::notificationAudienceFromStoredUser.set(true);
    auto& config = RemoteConfig::current();
    // Fills in an interval only where none is usable: 0 becomes 30 minutes, while 15 stays 15.
    if (setDefaultInterval && config.refreshIntervalMinutes < 1) {
        config.refreshIntervalMinutes = kDefaultBackgroundInterval;
    }

    co_await registerServices();
    co_await collectDeviceInfo();

    auto user = std::make_unique<account::UserModel>();
    auto discovery = service::HostDiscovery::current();
    std::vector<QCoro::Task<>> steps;
    steps.push_back(discovery->loadHostLists());
    steps.push_back(engagement::initNotifications());
    steps.push_back(user->whenRestored());
    steps.push_back(Translator::instance().builtInTextsLoaded());
    // All four must be done before going on: candidateHosts below reads the host list and the
    // restored user's role.
    co_await whenAll(std::move(steps));

    // Recorded before the due check, so that a run which then fetches nothing still counts as a
    // run.
    auto recording = recordScheduledRun(source, kStateLabel);
    co_await recording;

    if (configurationDueLater()) co_return;

    // First letters of source and label: "background" with "headless" gives "bh", "foreground"
    // gives "fh".
    const QString state = source.left(1).toLower() + kStateLabel.left(1).toLower();
    const QStringList hosts = candidateHosts(*user);
    // One host at a time, and the first that answers ends the run. The reload below is reached
    // only when every host failed or the list was empty.
    for (const QString& host : hosts) {
        auto attempt = fetchFrom(host, state);
        const bool answered = co_await attempt;
        if (answered) co_return;
    }
    ReloadOptions reload;
    reload.silent = true;
    auto reloading = reloadAppState(std::move(reload));
    co_await reloading;
}

QCoro::Task<> recordScheduledRun(QString source, QString stateLabel) {
    const QString key = source.toLower() + QStringLiteral("LastRun");
    QString previous;
    if (auto* store = readyPreferenceStore()) {
        // Read before the new time is stored under the same key; the other way round, the run
        // would measure the time since itself.
        previous = store->getPreferenceString(key).value_or(QString());
        auto storing = store->setPreference(key, localRunTime());
        co_await storing;
    }

    qint64 minutes = 0;
    if (const QDateTime before = parseRunTime(previous); before.isValid()) {
        // Whole minutes, rounded down: 125 seconds give 2. A first run, or a stored time that
        // cannot be parsed, reports 0.
        minutes = before.secsTo(QDateTime::currentDateTime()) / 60;
    }
    const QString label = stateLabel.isEmpty() ? QString() : QStringLiteral("- ") + stateLabel;
    const QString type = source + QLatin1Char(' ') + label;

    if (auto* analytics = services().find<AnalyticsService>()) {
        Json parameters = Json::object();
        // 1 marks a run with no earlier time on record, which includes the case of no preference
        // store; otherwise 0.
        parameters["value"] = previous.isEmpty() ? 1 : 0;
        parameters["type"] = toStd(type);
        parameters["duration"] = minutes;
        parameters["last_run"] = toStd(lastRunText(previous));
        analytics->logAnalyticsEvent(QStringLiteral("scheduled_process_run"), std::move(parameters));
    }
    logDebug(QStringLiteral("[BackgroundFetch] Event ") + key + QStringLiteral(": ") + type);
}

}  // namespace kestro::core
