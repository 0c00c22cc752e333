#include "app/core/config/config_ports.h"

#include "app/core/base/analytics_service.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/service_registry.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace kestro::core {

namespace {

const ContextValue<std::shared_ptr<ConfigPorts>> installedPorts{nullptr};
const ContextValue<QString> apiVersion{QStringLiteral("3")};

}  // namespace

// Until the identity, storage and service-road services plug in, the ports answer with the
// built-in identity defaults, keep nothing and reach no server.

QString ConfigPorts::appVersion() const {
    return QCoreApplication::applicationVersion().isEmpty()
               ? QStringLiteral("1.0.0")
               : QCoreApplication::applicationVersion();
}

QString ConfigPorts::appBuildNumber() const {
    return QStringLiteral("1");
}

QString ConfigPorts::bundleIdentifier() const {
    return QStringLiteral("com.quorvane.app");
}

QString ConfigPorts::distributionChannel() const {
    return preferenceString(QStringLiteral("resetChannel")).value_or(QStringLiteral("seo"));
}

QString ConfigPorts::distributionSource() const {
    return preferenceString(QStringLiteral("resetSource")).value_or(QStringLiteral("kestro"));
}

QString ConfigPorts::brandKey() const {
    return preferenceString(QStringLiteral("app")).value_or(QStringLiteral("brix"));
}

QString ConfigPorts::deviceId() const {
    return {};
}

QString ConfigPorts::osVersionText() const {
    return QSysInfo::productVersion();
}

std::optional<QString> ConfigPorts::preferenceString(const QString&) const {
    return std::nullopt;
}

void ConfigPorts::setPreferenceString(const QString&, const QString&) {}

void ConfigPorts::secureStoreWrite(const QString&, const QString&) {}

QCoro::Task<std::optional<Json>> ConfigPorts::secureStoreReadJson(QString) {
    co_return std::nullopt;
}

Json ConfigPorts::userRecord() const {
    return Json::object();
}

bool ConfigPorts::appInForeground() const {
    return true;
}

void ConfigPorts::forceLogout(const QString&) {}

bool ConfigPorts::validHost() const {
    return false;
}

bool ConfigPorts::isKnownApiHost(const QString&) const {
    return false;
}

QString ConfigPorts::serverApiVersion() const {
    return apiVersion.get();
}

void ConfigPorts::setServerApiVersion(const QString& version) {
    apiVersion.set(version);
}

bool ConfigPorts::needsRefresh(const FreshnessQuery&) const {
    return true;
}

void ConfigPorts::markFetched(const QString&, const QString&, bool) {}

void ConfigPorts::setInFlight(const QString&, bool) {}

void ConfigPorts::mergeLastModified(const Json&, bool) {}

std::optional<QDateTime> ConfigPorts::fetchedAt(const QString&, const QString&) const {
    return std::nullopt;
}

namespace {
Json unreachableAnswer() {
    return Json{{"error",
                 {{"reason", "unavailable"}, {"message", "no API client"}, {"error_code", "9500"}}}};
}
}  // namespace

void ConfigPorts::setConfigRefresher(std::function<void()>) {}

QCoro::Task<Json> ConfigPorts::apiRequest(ConfigApiCall) {
    co_return unreachableAnswer();
}

bool ConfigPorts::hasDefaultEventParameter(const QString&) const {
    return false;
}

void ConfigPorts::setDefaultEventParameter(const QString&, const Json&) {}

void ConfigPorts::logAnalyticsEvent(const QString& name, const Json& parameters) {
    if (auto* analytics = services().find<AnalyticsService>()) {
        analytics->logAnalyticsEvent(name, parameters);
    }
}

bool ConfigPorts::setAnalyticsSessionTimeout(int) {
    return false;
}

ConfigPorts& configPorts() {
    auto& held = installedPorts.ref();
    if (!held) held = std::make_shared<ConfigPorts>();
    return *held;
}

void setConfigPorts(std::shared_ptr<ConfigPorts> ports) {
    installedPorts.set(std::move(ports));
}

}  // namespace kestro::core
