#pragma once

namespace kestro::connection {

// The tunnel core's property selectors, read through the VPN channel's "tunnel_property":
// its security version and its sign.
inline constexpr char kSecurityVersionSelector[] = "6b1f0c9e4a7d2e58b3c60f91d7a4e2c5";
inline constexpr char kTunnelSignSelector[] = "d38a5e71c0b94f26a1e7c3b58f0d6a94";

}  // namespace kestro::connection
