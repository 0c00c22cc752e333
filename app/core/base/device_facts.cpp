/*
 * Gathers what is known about the machine and publishes it as default parameters for logs and
 * analytics. collectDeviceInfo awaits the stored identifier and the platform's answers, fills the
 * context values from them, and then builds the parameters from those values, so the facts must be
 * set before deviceDefaultParameters runs. Facts and source hooks live in the current execution
 * context, so each context starts with its own initial values.
 */
#include "app/core/base/device_facts.h"

#include "app/core/base/analytics_service.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/app_log.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/platform/device_info.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>

namespace kestro::core {

const ContextValue<QString> deviceId{};
const ContextValue<QString> systemGuid{};
const ContextValue<QString> deviceName{};
const ContextValue<QString> deviceBrand{QStringLiteral("apple")};
const ContextValue<QString> deviceModelId{};
const ContextValue<QString> deviceModelName{};
const ContextValue<Json> deviceInfoMap{Json::object()};
const ContextValue<bool> isLargeScreen{false};
const ContextValue<bool> platformDeviceFlag{false};

namespace {

const ContextValue<DeviceFactSources> sources{};

constexpr double kLargeScreenSide = 600;

QString md5Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

}  // namespace

void setDeviceFactSources(DeviceFactSources given) { sources.set(std::move(given)); }

const DeviceFactSources& deviceFactSources() { return sources.ref(); }

QString deviceModelNameFor(const QString& modelId) {
    // DMI product names are marketing names already; only the bare identifiers that some
    // boards report are named here.
    static const QHash<QString, QString> names = {
        {QStringLiteral("x86_64"), QStringLiteral("PC")},
        {QStringLiteral("arm64"), QStringLiteral("ARM computer")},
    };
    return names.value(modelId, modelId);
}

// An empty stored identifier counts as absent. The GUID branch gives the same result on each run,
// while the last branch gives a new one on each call: 32 random bytes, hashed as base64 text into
// 32 hex digits.
QString deriveDeviceId(const std::optional<QString>& stored, const QString& guid) {
    if (stored && !stored->isEmpty()) return *stored;
    if (!guid.isEmpty()) return md5Hex(guid.toUtf8());
    QByteArray random(32, Qt::Uninitialized);
    auto* generator = QRandomGenerator::system();
    for (auto& byte : random) byte = static_cast<char>(generator->bounded(256));
    return md5Hex(random.toBase64());
}

Json deviceDefaultParameters() {
    const auto& from = sources.ref();
    const QString source = distributionSource();
    Json map = Json::object();
    map["app"] = toStd(brandKey());
    map["version"] = toStd(appVersion());
    map["build"] = toStd(appBuildNumber());
    map["source"] = toStd(kDefaultDistributionSource);
    map["channel"] = toStd(distributionChannel());
    map["platform"] = "macos";
    map["device"] = toStd(deviceId.get());
    map["device_model"] = toStd(deviceModelName.get());
    map["os_version"] = toStd(osVersionText());
    map["global_mode"] = from.isGlobalMode ? from.isGlobalMode() : true;
    map["clipboard_source"] =
        source == kDefaultDistributionSource ? Json(nullptr) : Json(toStd(source));
    map["is_physical_device"] = nullptr;
    const Json detected = from.detectedCountry ? from.detectedCountry() : Json(nullptr);
    map["country"] = detected;
    const Json manual = isHookSet(from.countryInForce) ? from.countryInForce() : detected;
    if (manual != detected) map["country_manual"] = manual;
    return map;
}

QCoro::Task<> collectDeviceInfo() {
    const auto stored = co_await secureStoreRead(QStringLiteral("deviceID"));

    const auto info = co_await platform::readDeviceInfo();
    deviceInfoMap.set(info.map);
    systemGuid.set(info.systemGuid);
    deviceName.set(info.computerName);
    deviceBrand.set(QStringLiteral("apple"));
    deviceModelId.set(info.modelId);
    deviceModelName.set(deviceModelNameFor(info.modelId));

    // A ratio of 0 would divide by zero; without a usable display the flag keeps its earlier
    // value.
    if (const auto display = platform::firstDisplay(); display && display->devicePixelRatio != 0) {
        const auto logical = display->physicalSize / display->devicePixelRatio;
        // The shorter side in logical pixels decides: 2560x1600 at ratio 2 gives 800 and is large,
        // 1920x1080 at ratio 2 gives 540 and is not.
        isLargeScreen.set(std::min(logical.width(), logical.height()) >= kLargeScreenSide);
    }

    deviceId.set(deriveDeviceId(stored, info.systemGuid));

    const Json defaults = deviceDefaultParameters();
    mergeLogAttributes(defaults);

    // test_hub goes into this copy only, so the log attributes merged above do not carry it.
    Json withHub = defaults;
    const auto& from = sources.ref();
    const bool listed = from.chosenHostListed ? from.chosenHostListed() : true;
    Json testHub = nullptr;
    // The host is looked up only when it is not a listed one; otherwise test_hub is sent as null.
    if (!listed) {
        if (auto* store = readyPreferenceStore()) {
            if (auto host = store->getPreferenceString(QStringLiteral("host")))
                testHub = toStd(*host);
        }
    }
    withHub["test_hub"] = testHub;
    auto& registry = services();
    if (registry.isReadyNow<AnalyticsService>()) {
        if (auto* analytics = registry.find<AnalyticsService>()) {
            analytics->setDefaultEventParameters(withHub);
        }
    }

    platformDeviceFlag.set(false);  // only mobile platforms check the device
}

}  // namespace kestro::core
