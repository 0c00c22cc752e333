#pragma once

#include <QCoroTask>
#include <QString>

namespace kestro::core {

// Set for the life of a background run's execution context.
[[nodiscard]] bool inBackgroundWorker();

struct BackgroundFetchTask {
    QString taskId;
    bool timeout = false;
};

// The headless task of a periodic background-fetch service; `finish` tells the service that
// the task ended. No such service exists on this platform: the entry is callable.
QCoro::Task<> backgroundFetchHeadlessTask(BackgroundFetchTask task);

// The task handler of a foreground-service runner; nothing calls it on this platform.
void foregroundTaskCallback();

// One scheduled refresh in an execution context of its own.
QCoro::Task<> runScheduledRefresh(QString source, bool setDefaultInterval = true);

QCoro::Task<> recordScheduledRun(QString source, QString stateLabel);

}  // namespace kestro::core
