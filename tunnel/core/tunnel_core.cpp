/*
 * Puts a C interface over the shared simulated tunnel: incoming C strings are copied, and outgoing
 * texts pass through intern() so that the caller gets a plain lasting pointer.
 */
#include "tunnel/core/tunnel_core.h"

#include "tunnel/core/simulated_tunnel.h"

#include <mutex>
#include <set>
#include <string>

namespace {

// Null becomes an empty text, since a std::string must not be built from a null pointer.
std::string text(const char* value) {
    return value ? std::string(value) : std::string();
}

// Returned texts live in this set, so every pointer handed out stays valid.
const char* intern(const std::string& value) {
    static std::mutex mutex;
    static std::set<std::string> texts;
    std::lock_guard lock(mutex);
    // Set nodes do not move when others are inserted. An equal text yields the earlier pointer, so
    // repeated queries do not grow the set.
    return texts.insert(value).first->c_str();
}

}  // namespace

extern "C" {

void TunnelInit(const char* deviceApp, const char* deviceName, const char* deviceBrand,
                const char* deviceModel, const char* deviceOsVersion) {
    kestro::tunnel::SimulatedTunnel::shared().initialize({{"device_app", text(deviceApp)},
                                                          {"device_name", text(deviceName)},
                                                          {"device_brand", text(deviceBrand)},
                                                          {"device_model", text(deviceModel)},
                                                          {"device_os_version",
                                                           text(deviceOsVersion)}});
}

const char* TunnelProperty(const char* key) {
    const auto value = kestro::tunnel::SimulatedTunnel::shared().property(text(key));
    // A known key with an empty value gives "", not null.
    return value ? intern(*value) : nullptr;
}

const char* TunnelVersion() {
    return intern(kestro::tunnel::kCoreVersion);
}

}
