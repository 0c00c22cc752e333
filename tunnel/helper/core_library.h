#pragma once

#include <QString>

#include <memory>

namespace kestro::tunnel {

// The tunnel core the daemon runs, loaded once from a trusted file and kept for the life of
// the process (its tunnel state lives in it).
class CoreLibrary {
public:
    // Loads `path` when the file passes the trust check and exports the core's entry points;
    // null and the reason in `why` otherwise.
    static std::unique_ptr<CoreLibrary> load(const QString& path, QString* why);

    [[nodiscard]] void* resolve(const char* symbol) const;

private:
    explicit CoreLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace kestro::tunnel
