#include "app/core/startup/background_workers.h"

namespace kestro::core {

bool inBackgroundWorker() {
    return false;
}

QCoro::Task<> backgroundFetchHeadlessTask(BackgroundFetchTask) {
    co_return;
}

void foregroundTaskCallback() {}

QCoro::Task<> runScheduledRefresh(QString, bool) {
    co_return;
}

QCoro::Task<> recordScheduledRun(QString, QString) {
    co_return;
}

}  // namespace kestro::core
