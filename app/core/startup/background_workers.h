#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

namespace kestro::engagement {
struct PushMessage;
}

namespace kestro::core {

// Set for the life of a background run's execution context.
[[nodiscard]] bool inBackgroundWorker();

struct BackgroundFetchTask {
    QString taskId;
    bool timeout = false;
};

// The periodic background-fetch service as its headless task sees it.
class BackgroundFetchService {
public:
    virtual ~BackgroundFetchService() = default;
    // The task with this id has ended.
    virtual void finish(const QString& taskId) = 0;
};

// A foreground-service runner: it delivers task events ("onStart", "onRepeatEvent",
// "onDestroy", "onNotificationButtonPressed", "onNotificationPressed") to the handler.
class ForegroundTaskService {
public:
    using EventHandler = std::function<void(const QString& event)>;
    virtual ~ForegroundTaskService() = default;
    virtual void setTaskHandler(EventHandler handler) = 0;
    // The handler is installed and ready.
    virtual void initialize() = 0;
};

// How a run's own execution context is made and torn down.
struct WorkerContextOptions {
    QString name = QStringLiteral("background");
    // Run in the new context before the work, and after it before tear-down (tests).
    std::function<void()> prepare;
    std::function<void()> inspect;
    // After the work, events keep being handled until none came for `settleQuiet` (at most
    // `settleLimit`), so that stores started without waiting land before tear-down.
    std::chrono::milliseconds settleQuiet = std::chrono::milliseconds(200);
    std::chrono::milliseconds settleLimit = std::chrono::seconds(5);
    // The whole run: past it the caller gets the error, and the context is torn down once
    // the work has ended.
    std::chrono::milliseconds limit = std::chrono::minutes(10);
};

// Runs `work` to its end on a thread of its own with its own event loop and a fresh
// execution context, then tears the context down. Only stored files are shared with the
// caller's context. An error of the work (or the run's time limit, which does not stop the
// work) is rethrown here.
QCoro::Task<> runInOwnContext(std::function<QCoro::Task<>()> work,
                              WorkerContextOptions options = {});

// The headless task of a periodic background-fetch service; `finish` tells the service that
// the task ended. No such service exists on this platform: the entry is callable.
QCoro::Task<> backgroundFetchHeadlessTask(BackgroundFetchTask task,
                                          BackgroundFetchService* service = nullptr,
                                          WorkerContextOptions options = {});

// The task handler of a foreground-service runner; nothing calls it on this platform. Each
// repeat event runs a refresh in an execution context of its own.
void foregroundTaskCallback(ForegroundTaskService* service = nullptr,
                            WorkerContextOptions options = {});

// The push-messaging service's entry for a message that arrived while the program is not in
// front: handled in an execution context of its own. No such service exists on this
// platform: the entry is callable.
QCoro::Task<> backgroundPushEntry(engagement::PushMessage message,
                                  WorkerContextOptions options = {});

// One scheduled refresh in the calling execution context (the entries above give it one of
// its own).
QCoro::Task<> runScheduledRefresh(QString source, bool setDefaultInterval = true);

QCoro::Task<> recordScheduledRun(QString source, QString stateLabel);

}  // namespace kestro::core
