/*
 * Turns the data maps of QR answers into typed values without failing on a missing or mistyped
 * member. The readers fetch members through one lookup that gives null for whatever is absent,
 * then keep a value if its type fits and otherwise leave the default of the result struct. Some
 * members are passed on as raw JSON, so judging their type is left to the code that uses them.
 */
#include "app/account/qr_answer.h"

namespace kestro::account {

namespace {

using core::Json;

// Data that is not a map reads like a map without the key: both give null.
Json qrAnswerMember(const Json& data, const char* key) {
    if (!data.is_object()) return nullptr;
    const auto it = data.find(key);
    return it == data.end() ? Json(nullptr) : *it;
}

QString qrTrimmedText(const Json& map, const char* key) {
    if (!map.is_object()) return {};
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string()) return {};
    return core::fromStd(it->get<std::string>()).trimmed();
}

}  // namespace

QrIssuedToken readQrIssuedToken(const Json& data) {
    QrIssuedToken issued;
    const Json token = qrAnswerMember(data, "qr_token");
    if (token.is_string() && !token.get<std::string>().empty()) {
        issued.token = core::fromStd(token.get<std::string>());
    }
    issued.expiresIn = qrAnswerMember(data, "expires_in");
    return issued;
}

QrStatus readQrStatus(const Json& data) {
    QrStatus status;
    status.status = qrAnswerMember(data, "qr_status");
    Json device = qrAnswerMember(data, "qr_device");
    // Another type leaves the empty map that `QrStatus` starts with, so users of `device` can rely
    // on a map.
    if (device.is_object()) status.device = std::move(device);
    status.expiresIn = qrAnswerMember(data, "expires_in");
    const Json link = qrAnswerMember(data, "link_required");
    status.linkRequired = link.is_boolean() && link.get<bool>();
    Json tokens = qrAnswerMember(data, "tokens");
    if (tokens.is_array()) status.tokens = std::move(tokens);
    return status;
}

QrStatus declinedQrStatus() {
    QrStatus status;
    status.status = "declined";
    return status;
}

Json qrDeviceOf(const Json& data) {
    Json device = qrAnswerMember(data, "qr_device");
    return device.is_object() ? device : Json::object();
}

QString qrDeviceDescription(const Json& device) {
    const QString model = qrTrimmedText(device, "device_model");
    const QString platform = qrTrimmedText(device, "platform");
    // "Pixel 8" and "android" give "Pixel 8 (android)"; with a blank model the result is
    // "android".
    if (!model.isEmpty() && !platform.isEmpty()) {
        return model + QStringLiteral(" (") + platform + QLatin1Char(')');
    }
    return model.isEmpty() ? platform : model;
}

}  // namespace kestro::account
