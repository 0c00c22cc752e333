#include "app/service/request_identity.h"

#include "app/core/base/app_identity.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/language_values.h"
#include "app/core/base/preference_store.h"

namespace kestro::service {

QString requestBrandKey() {
    return core::brandKey();
}

QString requestAppVersion() {
    return core::appVersion();
}

QString requestDeviceId() {
    return core::deviceId.get();
}

QString requestDistributionChannel() {
    return core::distributionChannel();
}

QString requestCurrentLanguage() {
    return core::currentLanguage.get();
}

QString pinnedHostPreference() {
    const auto* preferences = core::readyPreferenceStore();
    if (!preferences) return {};
    return preferences->getPreferenceString(QStringLiteral("host")).value_or(QString());
}

}  // namespace kestro::service
