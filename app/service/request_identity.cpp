#include "app/service/request_identity.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace kestro::service {

// Stand-ins until the preference store and the identity values are in; each keeps the
// default the owner documents.

QString requestBrandKey() {
    return QStringLiteral("brix");
}

QString requestAppVersion() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("1.0.0") : version;
}

QString requestDeviceId() {
    return QString::fromLatin1(QSysInfo::machineUniqueId());
}

QString requestDistributionChannel() {
    return QStringLiteral("seo");
}

QString requestCurrentLanguage() {
    return QStringLiteral("en");
}

QString pinnedHostPreference() {
    return {};
}

}  // namespace kestro::service
