#include "app/platform/connectivity.h"

#include "app/core/base/app_log.h"
#include "app/core/base/execution_context.h"

#include <QNetworkInformation>

namespace kestro::platform {

namespace {

const core::Logger connectivityLog("Connectivity");

const core::ContextValue<std::shared_ptr<Connectivity>> installed{nullptr};

QNetworkInformation* networkInformation() {
    static const bool loaded = [] {
        const bool ok = QNetworkInformation::loadDefaultBackend();
        if (!ok)
            connectivityLog.debug(
                QStringLiteral("no reachability back-end; the network counts as up"));
        return ok;
    }();
    return loaded ? QNetworkInformation::instance() : nullptr;
}

QString mediumKind(QNetworkInformation::TransportMedium medium) {
    switch (medium) {
    case QNetworkInformation::TransportMedium::Ethernet: return QStringLiteral("ethernet");
    case QNetworkInformation::TransportMedium::Cellular: return QStringLiteral("mobile");
    case QNetworkInformation::TransportMedium::WiFi: return QStringLiteral("wifi");
    case QNetworkInformation::TransportMedium::Bluetooth: return QStringLiteral("bluetooth");
    default: return QStringLiteral("other");
    }
}

}  // namespace

SystemConnectivity::SystemConnectivity() {
    auto* information = networkInformation();
    if (!information) return;
    const auto report = [this] { emit changed(currentKinds()); };
    connect(information, &QNetworkInformation::reachabilityChanged, this, report);
    connect(information, &QNetworkInformation::transportMediumChanged, this, report);
}

QStringList SystemConnectivity::currentKinds() {
    auto* information = networkInformation();
    if (!information) return {QStringLiteral("other")};
    switch (information->reachability()) {
    case QNetworkInformation::Reachability::Disconnected: return {QStringLiteral("none")};
    case QNetworkInformation::Reachability::Unknown: return {QStringLiteral("other")};
    default: break;
    }
    if (information->supports(QNetworkInformation::Feature::TransportMedium)) {
        return {mediumKind(information->transportMedium())};
    }
    return {QStringLiteral("other")};
}

Connectivity& connectivity() {
    auto& source = installed.ref();
    if (!source) source = std::make_shared<SystemConnectivity>();
    return *source;
}

void setConnectivity(std::shared_ptr<Connectivity> source) {
    installed.set(std::move(source));
}

}  // namespace kestro::platform
