#pragma once

namespace kestro::host {

// What a tunnel setting is when the app never sent one; every back-end uses the same values.
inline constexpr char kDefaultTlsMode[] = "31";
inline constexpr char kDefaultDnsProtocol[] = "tls";
inline constexpr char kDefaultUploadLimit[] = "6400";
inline constexpr char kDefaultDownloadLimit[] = "0";
inline constexpr char kDefaultIpv6[] = "off";

}  // namespace kestro::host
