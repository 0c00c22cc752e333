#include "app/connection/vpn_call_values.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/app_identity.h"
#include "app/core/base/deployment_profile.h"
#include "app/core/base/execution_context.h"

#include <QDir>
#include <QFileInfo>

namespace kestro::connection {

using namespace vpn_detail;

namespace {

constexpr char kPacketTunnelBundle[] = "PlugIns/PacketTunnel.appex";

const core::ContextValue<std::optional<bool>> packetTunnelChoice{};

bool computePacketTunnelAvailable() {
    const auto& profile = core::deploymentProfile();
    if (profile.has(core::ProfileKey::PacketTunnel))
        return profile.boolean(core::ProfileKey::PacketTunnel, false);
    const QDir programDir(core::executableDirectory());
    // The bundle layout puts the plug-ins beside the program's folder; this build puts them
    // in the program's folder itself, as the host program looks for them.
    return QFileInfo(programDir.filePath(QStringLiteral("../") + text(kPacketTunnelBundle)))
               .isDir() ||
           QFileInfo(programDir.filePath(text(kPacketTunnelBundle))).isDir();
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
