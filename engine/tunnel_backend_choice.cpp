/*
 * Picks the tunnel's back-end from the profile's setting or, without one, from the program's
 * folder.
 */
#include "engine/tunnel_backend_choice.h"

#include <QDir>
#include <QFileInfo>

namespace kestro::engine {

namespace {
constexpr char kPacketTunnelBundle[] = "PlugIns/PacketTunnel.appex";
}  // namespace

bool bundleCarriesPacketTunnel(const QString& programDir) {
    // QDir takes an empty path as the current directory, which must not decide the result.
    return !programDir.isEmpty() &&
           QFileInfo::exists(QDir(programDir).filePath(QString::fromLatin1(kPacketTunnelBundle)));
}

bool choosePacketTunnel(const QString& programDir, const std::optional<bool>& profileOverride) {
    // A set false wins too, even when the extension is present.
    if (profileOverride) return *profileOverride;
    return bundleCarriesPacketTunnel(programDir);
}

}  // namespace kestro::engine
