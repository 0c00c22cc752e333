#pragma once

// The tunnel core's property selectors, as its "TunnelProperty" knows them. The application
// reads both values through the VPN channel's "tunnel_property".
namespace kestro::tunnel {

inline constexpr char kSecurityVersionSelector[] = "6b1f0c9e4a7d2e58b3c60f91d7a4e2c5";
inline constexpr char kTunnelSignSelector[] = "d38a5e71c0b94f26a1e7c3b58f0d6a94";

}  // namespace kestro::tunnel
