#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace kestro::account {
class UserModel;
}
namespace kestro::service {
class ApiException;
}

namespace kestro::core {

struct ReloadLimits {  // tests pass shorter ones
    std::chrono::milliseconds networkCheckPause = std::chrono::seconds(2);
    int networkChecks = 10;
    std::chrono::milliseconds contextPoll = std::chrono::milliseconds(500);
    int contextPolls = 60;
    std::chrono::milliseconds consentDelay = std::chrono::seconds(1);
    std::chrono::milliseconds retryPeriod = std::chrono::seconds(60);
};
[[nodiscard]] ReloadLimits& reloadLimits();

struct ReloadOptions {
    bool silent = false;    // no progress overlay and no dialogs except the privacy consent
    bool hostFetch = true;  // false: the reset mode ("brain_reset")
    std::optional<QString> extraMessage;
};

// At most one reload runs at a time; a second one asked for meanwhile is dropped.
[[nodiscard]] bool reloadInProgress();

// Runs host discovery again (with its progress overlay unless silent) and reloads what
// depends on the host once one is claimed. Nothing without a user interface.
QCoro::Task<> reloadAppState(ReloadOptions options = {});

// The error callback of the start-up and reload status refreshes: a refused sign-in
// ("invalid token", "invalid user") signs the user out, without a server call, while a host
// answers; `consoleLine` is written then when given.
[[nodiscard]] std::function<void(const service::ApiException&)> signOutWhenRefused(
    account::UserModel* user, QString consoleLine = {});

struct HostFailureOptions {
    bool waitForNetwork = false;
    std::optional<QString> extraMessage;
};
// Tells the user that no host answered: waits for the network first when asked (and then
// reloads silently instead of telling).
QCoro::Task<> showHostFailureDialog(std::vector<Json> failures, HostFailureOptions options = {});
// The answer of that dialog when it offered the network repair: a yes while `context` is
// still there repairs quietly, then reloads with the repair's failure line when it failed.
QCoro::Task<> onHostErrorRepair(std::optional<bool> result, QPointer<QWidget> context);

// True as soon as a network connection exists, at most 10 checks 2 s apart.
QCoro::Task<bool> waitForNetwork();
[[nodiscard]] bool hasNetworkConnection();

// The home screen's 60 s retry until a host answered: replaces the timer in `slot` (owned
// by `owner`) with a new one while no host is valid; it stops itself once one is.
void startInitRetryTimer(QPointer<QTimer>& slot, QObject* owner);

}  // namespace kestro::core
