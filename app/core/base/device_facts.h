#pragma once

#include "app/core/base/execution_context.h"
#include "app/core/base/hook.h"
#include "app/core/base/json.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace kestro::core {

// The device facts of this process, set by collectDeviceInfo.
extern const ContextValue<QString> deviceId;
extern const ContextValue<QString> systemGuid;
extern const ContextValue<QString> deviceName;
extern const ContextValue<QString> deviceBrand;
extern const ContextValue<QString> deviceModelId;
extern const ContextValue<QString> deviceModelName;
extern const ContextValue<Json> deviceInfoMap;
extern const ContextValue<bool> isLargeScreen;
extern const ContextValue<bool> platformDeviceFlag;

// Values other subsystems own, registered by them at start; absent ones count as unknown.
struct DeviceFactSources {
    // The VPN controller.
    std::function<bool()> isGlobalMode =
        unsetHook("DeviceFactSources.isGlobalMode", [] { return true; });
    // The translator's country values; an unset country in force follows the detected one.
    std::function<Json()> detectedCountry =
        unsetHook("DeviceFactSources.detectedCountry", [] { return Json(nullptr); });
    std::function<Json()> countryInForce =
        unsetHook("DeviceFactSources.countryInForce", [] { return Json(nullptr); });
    // The host state.
    std::function<bool()> chosenHostListed =
        unsetHook("DeviceFactSources.chosenHostListed", [] { return true; });

    // Every hook by name, for the wiring check.
    template <typename Visit>
    static constexpr void forEachHook(Visit&& visit) {
        visit("isGlobalMode", &DeviceFactSources::isGlobalMode);
        visit("detectedCountry", &DeviceFactSources::detectedCountry);
        visit("countryInForce", &DeviceFactSources::countryInForce);
        visit("chosenHostListed", &DeviceFactSources::chosenHostListed);
    }
};
static_assert(listsEveryHook<DeviceFactSources>());
void setDeviceFactSources(DeviceFactSources sources);
[[nodiscard]] const DeviceFactSources& deviceFactSources();

// The marketing name of a model identifier; the identifier itself when unknown.
[[nodiscard]] QString deviceModelNameFor(const QString& modelId);
// The stored identifier; else the MD5 of the system GUID; else the MD5 of random bytes.
[[nodiscard]] QString deriveDeviceId(const std::optional<QString>& stored, const QString& guid);
// The start-up set of default parameters, in its fixed order.
[[nodiscard]] Json deviceDefaultParameters();

// Asks the platform again and recomputes every fact, then publishes the defaults as log
// attributes and analytics default parameters. Errors reach the caller.
QCoro::Task<> collectDeviceInfo();

}  // namespace kestro::core
