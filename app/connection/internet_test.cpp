/*
 * Finds out whether a connected tunnel really reaches the internet by fetching configured test
 * domains, and keeps the verdict in tunnelStatus: 1 for verified, -1 for lost or failed, 0 while
 * undecided. A check first tries the domain that answered best for this server, then, if the
 * verdict is still open, walks the whole list with staggered probes. The first answer settles the
 * verdict at once, while the fastest one is stored in bestTestResults under the server key for the
 * next check. runningInternetChecks counts overlapping checks, so that the last one to end handles
 * a failure.
 */
#include "app/connection/internet_test.h"

#include "app/connection/routing_modes.h"
#include "app/connection/split_rules.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/async.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/json.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/service/api_client.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace kestro::connection {

namespace {

const QString kTestHost = QStringLiteral("host");
const QString kTestDuration = QStringLiteral("duration");

qint64 internetTestNow() { return QDateTime::currentMSecsSinceEpoch(); }

// The integer a result's duration holds; none for anything else.
std::optional<qint64> integerDuration(const QVariant& value) {
    // The stored type is tested because toLongLong alone would also accept text such as "12".
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return value.toLongLong();
        default:
            return std::nullopt;
    }
}

// Waits for the best domain's probe or for its stored duration plus a second, which comes
// first.
QCoro::Task<> raceBestDomain(QPointer<VpnController> self, QString host, qint64 duration,
                             std::shared_ptr<bool> success) {
    // The probe and the timer complete the same object, and whichever comes first ends the wait.
    // The value is not read; the caller looks at `success`. The timer dies with this coroutine,
    // but a slow probe runs on and completes later, so a second completion must do no harm.
    engine::AsyncCompletion<bool> first;
    // The lambda captures nothing and takes its state as parameters, which are copied into the
    // coroutine frame; captures would be gone once the lambda object is destroyed.
    auto probe = [](QPointer<VpnController> controller, QString domain,
                    std::shared_ptr<bool> answered,
                    engine::AsyncCompletion<bool> done) -> QCoro::Task<> {
        if (controller) {
            auto probing = probeTestDomain(*controller, domain, [answered] { *answered = true; });
            co_await probing;
        }
        done.complete(true);
    };
    core::spawnGuarded(probe(self, host, success, first));
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &timer, [first] { first.complete(false); });
    // A stored duration of 300 ms gives the probe 1300 ms; the caller's fallback of 2000 gives it
    // 3000 ms.
    timer.start(std::chrono::milliseconds(duration + 1000));
    co_await first;
}

// Starts one probe per configured domain, one an interval, while the verdict is open; then
// keeps the fastest answer.
QCoro::Task<> walkTestDomains(QPointer<VpnController> self) {
    std::vector<QCoro::Task<QVariantMap>> probes;
    // Copied because applyInternetTestConfig can replace the settings during the pauses below.
    const QStringList domains = internetTestSettings().testDomains;
    for (const QString& domain : domains) {
        if (!self || !self->connected || self->tunnelStatus > 0) break;
        // A QCoro task starts running when it is created, so this sends the probe now; its result
        // is collected further down. The pause between starts lets an early answer spare the
        // remaining domains.
        probes.push_back(probeTestDomain(*self, domain));
        auto pause = core::sleepFor(self->limits.internetProbeInterval);
        co_await pause;
    }
    auto all = core::whenAll(std::move(probes));
    std::vector<QVariantMap> results = co_await all;
    if (!self) co_return;
    // Picking is posted to the event loop with the controller as context, so it is dropped if the
    // controller goes first.
    QTimer::singleShot(0, self.data(), [self, results] {
        if (self) pickFastestTestResult(*self, results);
    });
}

void noticeLostVerdictLater(VpnController& controller) {
    QPointer<VpnController> self(&controller);
    // Listeners hear of the lost verdict after a delay, and only if a check is still running then.
    QTimer::singleShot(controller.limits.lostVerdictNotice, &controller, [self] {
        if (self && self->runningInternetChecks > 0) self->notifyListeners();
    });
}

QCoro::Task<> runInternetTest(QPointer<VpnController> self, std::shared_ptr<bool> success) {
    const auto& settings = internetTestSettings();
    // This iterator must not be used after the race, because recordTestResult can write to the
    // same map meanwhile.
    const auto best = self->bestTestResults.find(self->serverKey());
    if (best != self->bestTestResults.end()) {
        const QString host = best->second.value(kTestHost).toString();
        if (settings.testDomains.contains(host)) {
            const qint64 duration =
                integerDuration(best->second.value(kTestDuration)).value_or(2000);
            auto racing = raceBestDomain(self, host, duration, success);
            co_await racing;
            if (!self) co_return;
        }
    }
    // A tunnel verified earlier loses its verdict when the best domain did not confirm it in time.
    // The -1 also reopens the walk below, where an answer can set it back to 1.
    if (!*success && isInternetVerified(*self)) {
        setTunnelStatus(*self, -1);
        noticeLostVerdictLater(*self);
    }
    if (self->connected && self->tunnelStatus < 1) {
        auto walking = walkTestDomains(self);
        co_await walking;
    }
}

}  // namespace

QString testDomainAddress(const QString& domain) {
    if (domain.contains(QLatin1String("://"))) return domain;
    return QStringLiteral("https://") + domain + QLatin1Char('/');
}

QCoro::Task<> verifyInternetAfterConnect(VpnController& controller, bool force) {
    QPointer<VpnController> self(&controller);
    if (!internetTestSettings().internetTestEnabled) {
        if (controller.connected) {
            setTunnelStatus(controller, 1);
            controller.notifyListeners();
        }
        co_return;
    }
    // `force` lets a check start beside a running one; without it a second call does nothing.
    if (!controller.connected || (controller.runningInternetChecks > 0 && !force)) co_return;
    controller.runningInternetChecks += 1;
    auto success = std::make_shared<bool>(false);
    try {
        auto testing = runInternetTest(self, success);
        co_await testing;
    } catch (...) {
        // Probe failures count as no answer; nothing else of the test may escape.
    }
    if (!self) co_return;
    self->runningInternetChecks -= 1;
    // With two checks running, the first to end lowers the count from 2 to 1 and leaves the
    // failure to the other.
    if (self->runningInternetChecks <= 0 && self->connected && self->tunnelStatus < 1) {
        if (internetTestSettings().disconnectOnTestFail) {
            core::spawnGuarded(disconnectVpn(*self));
        } else {
            setTunnelStatus(*self, -1);
            self->notifyListeners();
        }
    }
}

QCoro::Task<QVariantMap> probeTestDomain(VpnController& controller, QString domain,
                                         std::function<void()> onSuccess) {
    QPointer<VpnController> self(&controller);
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    if (!client) co_return QVariantMap{};
    const qint64 start = internetTestNow();
    try {
        const bool throughProxy = usesProxyMethod(controller);
        auto fetching = service::fetchRaw(*client, testDomainAddress(domain), throughProxy);
        auto outcome = co_await fetching;
        // Failures give an empty map, which pickFastestTestResult skips.
        if (!self || !outcome.ok()) co_return QVariantMap{};
        co_return recordTestResult(*self, domain, internetTestNow() - start, onSuccess);
    } catch (...) {
        co_return QVariantMap{};
    }
}

QVariantMap recordTestResult(VpnController& controller, const QString& domain, qint64 duration,
                             const std::function<void()>& onSuccess) {
    const QVariantMap result{{kTestHost, domain}, {kTestDuration, duration}};
    // Just the answer that settles an open verdict is stored here. Later answers return their
    // duration, and pickFastestTestResult compares them afterwards.
    if (controller.connected && controller.tunnelStatus < 1) {
        setTunnelStatus(controller, 1);
        controller.notifyListeners();
        controller.bestTestResults[controller.serverKey()] = result;
    }
    if (onSuccess) onSuccess();
    return result;
}

void pickFastestTestResult(VpnController& controller, const std::vector<QVariantMap>& results) {
    const QString key = controller.serverKey();
    std::optional<QVariantMap> chosen;
    QString chosenHost;
    qint64 chosenDuration = 0;
    if (const auto stored = controller.bestTestResults.find(key);
        stored != controller.bestTestResults.end()) {
        chosenHost = stored->second.value(kTestHost).toString();
        chosenDuration = integerDuration(stored->second.value(kTestDuration)).value_or(0);
    }
    for (const QVariantMap& result : results) {
        if (result.isEmpty()) continue;
        const auto duration = integerDuration(result.value(kTestDuration));
        if (!duration) continue;
        // The stored result competes too, and a tie keeps the earlier one: with 300 stored,
        // answers of 450, 120 and 120 leave the first 120. A stored duration of 0 loses to any
        // readable one.
        if (!chosenHost.isEmpty() && chosenDuration > 0 && *duration >= chosenDuration) continue;
        chosen = result;
        chosenHost = result.value(kTestHost).toString();
        chosenDuration = *duration;
    }
    if (chosen) controller.bestTestResults[key] = *chosen;
}

void applyInternetTestConfig(VpnController& controller) {
    const QString text =
        core::RemoteConfig::current().value("internet_test_status").value_or(QStringLiteral("{}"));
    const auto parsed = core::parseJsonObject(text.toUtf8());
    if (parsed) {
        // Built from defaults and swapped in whole, so a key missing from the text does not keep
        // its former value. Without domains the test stays disabled, whatever the status says.
        InternetTestSettings settings;
        if (const auto domains = parsed->find("domains");
            domains != parsed->end() && domains->is_array()) {
            for (const auto& domain : *domains) settings.testDomains << core::jsonText(domain);
        }
        const auto status = parsed->find("status");
        settings.internetTestEnabled = status != parsed->end() &&
                                       core::isTruthyConfigValue(*status) &&
                                       !settings.testDomains.isEmpty();
        settings.disconnectOnTestFail =
            core::jsonString(*parsed, "on_fail_action") == QLatin1String("disconnect");
        internetTestSettings() = std::move(settings);
    }
    // Reached even when the text could not be parsed.
    if (!isGlobalMode(controller) && !controller.connected) {
        core::spawnGuarded(buildSplitRules(controller));
    }
}

}  // namespace kestro::connection
