#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kestro::tunnel {

// The stand-in's tunnel: no packets move, but whoever drives it (the packet-tunnel
// extension or the helper daemon) sees one consistent state. Thread-safe.
class SimulatedTunnel {
public:
    using Settings = std::map<std::string, std::string>;

    static SimulatedTunnel& shared();

    void initialize(Settings device);
    // Brings the tunnel up with `settings`; an error text when a required one is missing.
    std::optional<std::string> start(const Settings& settings);
    void stop();
    // Merges changed settings into a running tunnel.
    void update(const Settings& settings);

    [[nodiscard]] bool isUp() const;
    [[nodiscard]] int starts() const;
    [[nodiscard]] std::optional<std::string> setting(const std::string& key) const;
    [[nodiscard]] std::optional<std::string> property(const std::string& key) const;
    // For tests: back to a fresh core.
    void reset();

private:
    mutable std::mutex mutex_;
    Settings device_;
    Settings settings_;
    bool up_ = false;
    int starts_ = 0;
};

inline constexpr char kCoreVersion[] = "1.4.2";
// What the stand-in answers for the two property selectors.
inline constexpr char kCoreSecurityVersion[] = "3";
inline constexpr char kCoreSign[] = "5c0e2a9d7b41f3686e1d0c4b9a27f5e3";

}  // namespace kestro::tunnel
