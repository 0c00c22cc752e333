/*
 * Sorts loosely typed JSON answers into SignInReply and DeviceRow, checking the kind of a value
 * before using it, so a missing or odd field becomes a default. The "error" key is looked at first
 * and data "status" after it. The token maps gathered by readSignInReply have the shape
 * readDeviceRow takes one at a time.
 */
#include "app/account/sign_in_reply.h"

#include "app/service/freshness_marks.h"

namespace kestro::account {

namespace {

using core::Json;

// Null, maps and lists count as absent, and so does an empty text. Numbers and booleans go on to
// jsonText, so a numeric "id" is not lost.
std::optional<QString> presentText(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null() || it->is_object() || it->is_array()) {
        return std::nullopt;
    }
    const QString text = core::jsonText(*it);
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

SignInReply readSignInReply(const Json& result) {
    SignInReply reply;
    if (!result.is_object()) {
        reply.kind = SignInReply::Kind::Refused;
        return reply;
    }
    // The key's presence alone decides, even beside valid data. An "error" that is not a map still
    // means Failed, with an empty error map.
    if (const auto error = result.find("error"); error != result.end()) {
        reply.kind = SignInReply::Kind::Failed;
        reply.error = error->is_object() ? *error : Json::object();
        return reply;
    }
    const auto data = result.find("data");
    if (data == result.end() || !data->is_object()) {
        reply.kind = SignInReply::Kind::Refused;
        return reply;
    }
    if (core::jsonString(*data, "status") == QLatin1String("ok")) {
        reply.kind = SignInReply::Kind::Accepted;
        reply.data = *data;
        return reply;
    }
    reply.kind = SignInReply::Kind::Refused;
    reply.reason = core::jsonString(*data, "reason");
    if (const auto tokens = data->find("tokens"); tokens != data->end() && tokens->is_array()) {
        for (const Json& entry : *tokens) {
            // A list holding only other kinds of entries leaves tokens empty, which
            // checkDeviceLimit treats as no devices.
            if (entry.is_object()) reply.tokens.push_back(entry);
        }
    }
    return reply;
}

DeviceRow readDeviceRow(const Json& entry) {
    DeviceRow row;
    if (!entry.is_object()) return row;
    row.tokenId = presentText(entry, "id").value_or(QString());
    row.device = presentText(entry, "device").value_or(QString());
    row.name = presentText(entry, "device_name");
    row.model = presentText(entry, "device_model");
    row.platform = presentText(entry, "platform");
    row.osVersion = presentText(entry, "device_os_version").value_or(QString());
    row.lastUsed = service::parseServerDate(presentText(entry, "last_used"));
    return row;
}

}  // namespace kestro::account
