/*
 * Keeps a pretend tunnel's device facts, settings, up flag and start count in one process-wide
 * object. Each method except shared() holds the same mutex throughout, so a caller sees a whole
 * start or update, never half of one. The mutex is not recursive: a method that holds it must not
 * call another locking method.
 */
#include "tunnel/core/simulated_tunnel.h"

#include "tunnel/core/tunnel_property_keys.h"

#include <array>

namespace kestro::tunnel {

namespace {
// What a tunnel cannot run without: the node and the credentials.
constexpr std::array kRequired = {"ip", "port", "hive", "app", "uid", "token", "device"};
}  // namespace

SimulatedTunnel& SimulatedTunnel::shared() {
    static SimulatedTunnel tunnel;
    return tunnel;
}

void SimulatedTunnel::initialize(Settings device) {
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
}

std::optional<std::string> SimulatedTunnel::start(const Settings& settings) {
    std::lock_guard lock(mutex_);
    // The required keys are checked before anything changes, so a refused start leaves the earlier
    // settings, up flag and count as they were. An empty value counts as missing.
    for (const char* key : kRequired) {
        const auto it = settings.find(key);
        if (it == settings.end() || it->second.empty()) return std::string("missing ") + key;
    }
    // Replaces, where update() merges: keys from an earlier start do not survive.
    settings_ = settings;
    up_ = true;
    ++starts_;
    return std::nullopt;
}

void SimulatedTunnel::stop() {
    std::lock_guard lock(mutex_);
    // Settings and start count stay readable after a stop.
    up_ = false;
}

void SimulatedTunnel::update(const Settings& settings) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : settings) settings_[key] = value;
}

bool SimulatedTunnel::isUp() const {
    std::lock_guard lock(mutex_);
    return up_;
}

int SimulatedTunnel::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

std::optional<std::string> SimulatedTunnel::setting(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = settings_.find(key);
    if (it == settings_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> SimulatedTunnel::property(const std::string& key) const {
    std::lock_guard lock(mutex_);
    // The fixed answers come first, so a device entry under one of these keys cannot replace them.
    if (key == "version") return std::string(kCoreVersion);
    if (key == "connected") return std::string(up_ ? "true" : "false");
    if (key == kSecurityVersionSelector) return std::string(kCoreSecurityVersion);
    if (key == kTunnelSignSelector) return std::string(kCoreSign);
    const auto it = device_.find(key);
    if (it == device_.end()) return std::nullopt;
    return it->second;
}

void SimulatedTunnel::reset() {
    std::lock_guard lock(mutex_);
    device_.clear();
    settings_.clear();
    up_ = false;
    starts_ = 0;
}

}  // namespace kestro::tunnel
