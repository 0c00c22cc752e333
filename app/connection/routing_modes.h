#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace kestro::connection {

class VpnController;

// One routing mode the host offers: scope, method and, in split scope, the domain filter.
struct TunnelModeInfo {
    bool global = true;
    QString method;                 // "proxy", "tun" or "net_ext"
    QString filter;                 // split entries only: "domain_included" or "domain_excluded"
    std::optional<bool> available;  // split entries only; none counts as available
    QString defaultTranslationKey;  // included split entries while the server fixes the rules

    [[nodiscard]] bool isAvailable() const { return available.value_or(true); }
};

// Mode name -> info, in the order the routing-mode page lists them.
using TunnelModes = std::vector<std::pair<QString, TunnelModeInfo>>;

// Built anew on every call from the host's back-end and the split flags.
[[nodiscard]] TunnelModes availableTunnelModes();
[[nodiscard]] const TunnelModeInfo* findTunnelMode(const TunnelModes& modes, const QString& name);

// Derives the split flags from the server's "routing_modes" and falls back to global routing
// when the stored filter's kind of split routing is switched off.
// Without `controller` the registry's one is used.
void applySplitConfig(VpnController* controller = nullptr);

// The user's routing choices; each setter stores the effective value and notifies.
void setProxyPreferred(VpnController& controller, bool value);
[[nodiscard]] QString splitFilter(VpnController& controller);
void setSplitFilter(VpnController& controller, const QString& value);

// "split" or "global".
[[nodiscard]] QString routingScope(VpnController& controller);
[[nodiscard]] bool usesProxyMethod(VpnController& controller);
// Scope, method and filter joined with "_", such as "split_proxy_domain_included".
[[nodiscard]] QString tunnelMethodName(VpnController& controller);

// Never true on this platform: the operating-system name is no Windows 7.
[[nodiscard]] bool isWindows7Host();

}  // namespace kestro::connection
