#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QSizeF>
#include <QString>

#include <optional>

namespace kestro::platform {

// What the device-information plug-in tells about this computer.
struct DeviceInfo {
    QString systemGuid;  // "" when the machine has none
    QString computerName;
    QString modelId;
    core::Json map = core::Json::object();  // everything, as delivered
};

// Reads /etc/machine-id, the host name and the DMI names.
QCoro::Task<DeviceInfo> readDeviceInfo();

// The first display's logical size and device-pixel ratio; none without a display.
struct DisplayFacts {
    QSizeF physicalSize;
    double devicePixelRatio = 0;
};
[[nodiscard]] std::optional<DisplayFacts> firstDisplay();

}  // namespace kestro::platform
