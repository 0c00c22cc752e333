/*
 * Registers the device with the service and keeps the stored version text in step with the running
 * app. The type derived from the stored version goes into the request, and only an answer without
 * an error lets the new version be stored. The analytics event follows a successful save, so a
 * failed request or save leaves the old version in place and the next run derives its type from
 * that again.
 */
#include "app/core/startup/device_registration.h"

#include "app/core/base/analytics_service.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/json.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/base/version_numbers.h"
#include "app/service/api_client.h"

#include <QRegularExpression>

namespace kestro::core {

namespace {

const Logger deviceRegistrationLog("DeviceRegistration");

const QString kVersionPreference = QStringLiteral("version");
const QString kRegisterRestPath = QStringLiteral("/api/v3/device/register");
const QString kRegisterLegacyPath = QStringLiteral("/api/v2/device/register");
constexpr qsizetype kMaxDeviceIdLength = 64;

// Text that is not a whole number, or does not fit 64 bits, gives nullopt and so takes no part in
// the build comparison.
std::optional<qint64> wholeNumber(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// The device id is never replaced by the server's proposal.
bool adoptProposedDeviceId(const QString&) {
    return false;
}

// An empty proposal, the id already in use, one over 64 characters, or one with characters outside
// the allowed set ends here, before adoptProposedDeviceId is asked.
void considerProposedDeviceId(const QString& proposed) {
    static const QRegularExpression allowed(QStringLiteral("^[0-9A-Za-z._-]+$"));
    if (proposed.isEmpty() || proposed == deviceId.get()) return;
    if (proposed.size() > kMaxDeviceIdLength || !allowed.match(proposed).hasMatch()) return;
    if (adoptProposedDeviceId(proposed)) deviceId.set(proposed);
}

Json registrationBody(const std::optional<QString>& type) {
    Json body = Json::object();
    body["bundleId"] = toStd(bundleIdentifier());
    const auto deviceSignals = service::deviceSignalParams();
    for (auto it = deviceSignals.cbegin(); it != deviceSignals.cend(); ++it) {
        body[toStd(it.key())] = toStd(it.value());
    }
    // A downgrade or an unchanged version has no type, and then the key is left out instead of
    // being sent empty.
    if (type) body["type"] = toStd(*type);
    return body;
}

}  // namespace

// The stored text is split at the first "+". With "2.4.0+17" stored and app version "2.4.0", the
// versions are equal, so the builds decide: build 18 gives "update", build 17 gives none. A stored
// text without "+" is compared by version alone.
std::optional<QString> registrationType(const std::optional<QString>& storedVersion,
                                        const QString& appVersion,
                                        const QString& appBuildNumber) {
    if (!storedVersion) return QStringLiteral("new");
    const qsizetype plus = storedVersion->indexOf(QLatin1Char('+'));
    const QString version = plus < 0 ? *storedVersion : storedVersion->left(plus);
    if (isNewerVersion(appVersion, version)) return QStringLiteral("update");
    if (plus >= 0) {
        const auto storedBuild = wholeNumber(storedVersion->mid(plus + 1));
        const auto appBuild = wholeNumber(appBuildNumber);
        if (storedBuild && appBuild && *storedBuild < *appBuild) return QStringLiteral("update");
    }
    return std::nullopt;
}

QCoro::Task<> registerDevice(service::ApiClient& client) {
    const auto held = service::holdClient(client);
    try {
        auto* store = readyPreferenceStore();
        if (!store) {
            deviceRegistrationLog.debug(
                QStringLiteral("no preference store: registration skipped"));
            co_return;
        }
        // Read before the request, since the type sent and the type logged later must both
        // describe the state before this run's save.
        const std::optional<QString> stored = store->getPreferenceString(kVersionPreference);
        const auto type = registrationType(stored, appVersion(), appBuildNumber());

        service::RequestOptions options;
        options.kind = QStringLiteral("post");
        options.params = registrationBody(type);
        const QString path = service::choosePath(kRegisterRestPath, kRegisterLegacyPath);
        auto request = service::apiRequest(client, path, std::move(options));
        const Json result = co_await request;
        // An error answer ends the run with the old version still stored.
        if (!result.is_object() || result.contains("error")) co_return;

        const QString current = appVersion() + QLatin1Char('+') + appBuildNumber();
        // An empty optional differs from every text, so a first run always stores. A downgrade
        // stores too, which makes the lower version the base for the next comparison.
        if (current != stored) {
            // The store may be replaced while the request ran.
            auto* ready = readyPreferenceStore();
            if (!ready) co_return;
            auto saving = ready->setPreference(kVersionPreference, current);
            const bool saved = co_await saving;
            if (!saved) co_return;
            // A downgrade has no type and logs nothing.
            if (type) {
                if (auto* analytics = services().find<AnalyticsService>()) {
                    analytics->logAnalyticsEvent(QStringLiteral("first_open_hub_connected_") +
                                                 *type);
                }
            }
        }

        const auto data = result.find("data");
        // Reached also when the version was unchanged, but not after a failed save.
        if (data != result.end()) considerProposedDeviceId(jsonString(*data, "device"));
    } catch (const std::exception& error) {
        deviceRegistrationLog.debug(
            QStringLiteral("registration failed: %1").arg(QString::fromUtf8(error.what())));
    } catch (...) {
        deviceRegistrationLog.debug(QStringLiteral("registration failed"));
    }
}

QCoro::Task<> registerDevice() {
    auto client = services().share<service::ApiClient>();  // shared: used after waits
    if (!client) co_return;
    co_await registerDevice(*client);
}

}  // namespace kestro::core
