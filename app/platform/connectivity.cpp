/*
 * Reports the kind of network connection from Qt's network information and keeps the source that
 * callers use per execution context. The back-end is probed once, on first need, and the result
 * holds for the rest of the process. Both the current kinds and the change signal rest on that
 * probe, so without a back-end the kind stays "other" and no change is reported.
 */
#include "app/platform/connectivity.h"

#include "app/core/base/app_log.h"
#include "app/core/base/execution_context.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QNetworkInformation>

namespace kestro::platform {

namespace {

const core::Logger connectivityLog("Connectivity");

const core::ContextValue<std::shared_ptr<Connectivity>> installed{nullptr};

constexpr int kBusAnswerLimitMs = 2000;

// Whether NetworkManager holds its name on the system bus: the default back-end here watches
// it and gives up without it.
bool networkManagerRuns() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return false;
    QDBusMessage question = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    question << QStringLiteral("org.freedesktop.NetworkManager");
    // Blocks the calling thread for up to 2000 ms. An error or a time-out gives a message of
    // another type and so counts as not running.
    const QDBusMessage answer = bus.call(question, QDBus::Block, kBusAnswerLimitMs);
    return answer.type() == QDBusMessage::ReplyMessage && answer.arguments().value(0).toBool();
}

QNetworkInformation* networkInformation() {
    // The static runs the probe only once, so a NetworkManager that starts later is not noticed.
    static const bool loaded = [] {
        // Loading any back-end loads every reachability plug-in (GIO's among them), so none
        // is asked for when the default one has nothing to watch.
        const bool ok = networkManagerRuns() && QNetworkInformation::loadDefaultBackend();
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
    // Reads the kinds afresh at each signal. When reachability and medium both change, changed()
    // is sent twice, possibly with the same kinds.
    const auto report = [this] { emit changed(currentKinds()); };
    connect(information, &QNetworkInformation::reachabilityChanged, this, report);
    connect(information, &QNetworkInformation::transportMediumChanged, this, report);
}

QStringList SystemConnectivity::currentKinds() {
    auto* information = networkInformation();
    if (!information) return {QStringLiteral("other")};
    // Reachability decides first, so a disconnected system gives "none" whatever its medium.
    // Local, Site and Online all go on to the medium: Local over Wi-Fi gives "wifi".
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
    // Made on first use, so a source set earlier keeps the system one from being created. After
    // setConnectivity(nullptr) the next call makes a new system source.
    if (!source) source = std::make_shared<SystemConnectivity>();
    return *source;
}

void setConnectivity(std::shared_ptr<Connectivity> source) {
    // Signal connections made to the former source do not move to the new one, and a reference
    // from connectivity() stays valid only while something still owns that source.
    installed.set(std::move(source));
}

}  // namespace kestro::platform
