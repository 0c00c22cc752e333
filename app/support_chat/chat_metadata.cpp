/*
 * Gathers the facts support needs about the app, the device and its network into one flat map of
 * texts. They are read on the spot from the VPN controller and the app's own values; the coroutine
 * form returns the same map and waits on nothing.
 */
#include "app/support_chat/chat_metadata.h"

#include "app/connection/vpn_controller.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/device_facts.h"
#include "app/core/base/language_values.h"
#include "app/service/public_ip.h"
#include "app/support_chat/chat_constants.h"

namespace kestro::support_chat {

core::Json chatMetadata() {
    const auto* controller = connection::vpnController();
    // Without a controller the whole map is empty, app and device entries included.
    if (!controller) return core::Json::object();
    const auto& facts = controller->ipFacts();
    // The IP alone decides for all three network entries, so a live IP is never paired with a
    // cached ISP.
    const bool known = !controller->publicIp().isEmpty();
    const auto text = [](const QString& value) { return core::toStd(value); };
    return core::Json{
        {"App", text(core::brandKey())},
        {"Device Brand", text(core::deviceBrand.get())},
        {"Version", text(core::appVersion())},
        {"Build", text(core::appBuildNumber())},
        {"Platform", text(kChatPlatform)},
        {"Device", text(core::deviceId.get())},
        {"Channel", text(core::distributionChannel())},
        {"Source", text(core::distributionSource())},
        {"IP", text(known ? controller->publicIp() : facts.lastKnownIp)},
        {"ISP", text(known ? controller->isp() : facts.lastKnownIsp)},
        {"ISP Keyword", text(known ? controller->ispKeyword() : facts.lastKnownIspKeyword)},
        {"Detected Country", text(core::countryValues.get().detectedCountry)},
    };
}

QCoro::Task<core::Json> buildChatMetadata() { co_return chatMetadata(); }

}  // namespace kestro::support_chat
