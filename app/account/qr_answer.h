#pragma once

#include "app/core/base/json.h"

#include <QString>

#include <optional>

namespace kestro::account {

// A token the QR generate endpoint issued: "qr_token" when it is a non-empty text.
struct QrIssuedToken {
    std::optional<QString> token;
    core::Json expiresIn;  // as sent; null when absent
};
[[nodiscard]] QrIssuedToken readQrIssuedToken(const core::Json& data);

// The state of a QR token as the status endpoint reports it.
struct QrStatus {
    core::Json status;                         // "qr_status" as sent; null when absent
    core::Json device = core::Json::object();  // "qr_device" when it is a map
    core::Json expiresIn;                      // as sent; null when absent
    bool linkRequired = false;                 // only a boolean true counts
    core::Json tokens = core::Json::array();   // "tokens" when it is a list
};
[[nodiscard]] QrStatus readQrStatus(const core::Json& data);
// The status a token bound to another device reads as.
[[nodiscard]] QrStatus declinedQrStatus();

// The device map of a confirmation answer ("qr_device"), or an empty map.
[[nodiscard]] core::Json qrDeviceOf(const core::Json& data);

// How a device map is named in texts: "model (platform)", one of them, or "".
[[nodiscard]] QString qrDeviceDescription(const core::Json& device);

}  // namespace kestro::account
