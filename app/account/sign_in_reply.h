#pragma once

#include "app/core/base/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kestro::account {

// What one answer of the sign-in, device-limit or device-removal endpoints says.
struct SignInReply {
    enum class Kind {
        Failed,    // transport or HTTP failure: `error` holds the result's "error" map
        Accepted,  // data "status" "ok": `data` holds the data map
        Refused,   // any other status: `reason` (may be empty) and `tokens`
    };
    Kind kind = Kind::Failed;
    core::Json error = core::Json::object();
    core::Json data = core::Json::object();
    QString reason;
    // The maps of data "tokens" (other entries dropped); empty when there is no such list.
    core::Json tokens = core::Json::array();
};

// Reads a result map of the request road. Never throws; an answer without a data map is a
// refusal without reason.
[[nodiscard]] SignInReply readSignInReply(const core::Json& result);

// One device entry of "tokens" as the devices page shows it.
struct DeviceRow {
    QString tokenId;  // "id" as text; empty when missing
    QString device;   // the installation's device id
    std::optional<QString> name;
    std::optional<QString> model;
    std::optional<QString> platform;
    QString osVersion;
    std::optional<QDateTime> lastUsed;  // none when missing or unreadable
};
// Reads a device map; a value of another kind than expected counts as missing.
[[nodiscard]] DeviceRow readDeviceRow(const core::Json& entry);

}  // namespace kestro::account
