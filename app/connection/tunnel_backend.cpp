/*
 * Decides once per context whether the packet tunnel or the helper tool with its proxy method
 * carries the tunnel, and answers the related questions from that one choice. The first question
 * computes the choice unless setPacketTunnelAvailable has set it before.
 */
#include "app/connection/vpn_call_values.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/base/execution_context.h"
#include "engine/tunnel_backend_choice.h"

namespace kestro::connection {

using namespace vpn_detail;

namespace {

const core::ContextValue<std::optional<bool>> packetTunnelChoice{};

bool computePacketTunnelAvailable() {
    const auto& profile = core::deploymentProfile();
    // Stays empty when the profile has no such key, which differs from a stored false: only a
    // present key is passed on as a choice.
    std::optional<bool> forced;
    if (profile.has(core::ProfileKey::PacketTunnel))
        forced = profile.boolean(core::ProfileKey::PacketTunnel, false);
    // The host program decides by the same rule, so both sides use the same back-end.
    return engine::choosePacketTunnel(core::executableDirectory(), forced);
}

}  // namespace

bool packetTunnelAvailable() {
    auto& choice = packetTunnelChoice.ref();
    if (!choice) choice = computePacketTunnelAvailable();
    return *choice;
}

bool proxyMethodAvailable() { return !packetTunnelAvailable(); }

void setPacketTunnelAvailable(bool available) { packetTunnelChoice.set(available); }

bool usesHelperTool() { return !packetTunnelAvailable(); }

}  // namespace kestro::connection
