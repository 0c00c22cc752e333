#pragma once

#include <QString>

#include <optional>

namespace kestro::engine {

// The one rule by which the host program and the application choose the tunnel's back-end,
// so both always pick the same one: the packet-tunnel extension when the program's folder
// carries "PlugIns/PacketTunnel.appex" (a file or a folder), else the helper tool.
[[nodiscard]] bool bundleCarriesPacketTunnel(const QString& programDir);

// The deployment profile's "packet_tunnel", when set, decides instead of the layout.
[[nodiscard]] bool choosePacketTunnel(const QString& programDir,
                                      const std::optional<bool>& profileOverride);

}  // namespace kestro::engine
