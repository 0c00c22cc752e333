#include "app/core/startup/reloads.h"

#include <QTimer>

namespace kestro::core {

bool reloadInProgress() {
    return false;
}

QCoro::Task<> reloadAppState(ReloadOptions) {
    co_return;
}

QCoro::Task<> showHostFailureDialog(std::vector<Json>, HostFailureOptions) {
    co_return;
}

QCoro::Task<bool> waitForNetwork() {
    co_return true;
}

bool hasNetworkConnection() {
    return true;
}

void startInitRetryTimer(QTimer*&, QObject*) {}

}  // namespace kestro::core
