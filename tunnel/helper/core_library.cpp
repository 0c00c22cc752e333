#include "tunnel/helper/core_library.h"

#include "tunnel/helper/trusted_file.h"

#include <dlfcn.h>

namespace kestro::tunnel {

namespace {
constexpr char kVersionEntry[] = "TunnelVersion";
}  // namespace

std::unique_ptr<CoreLibrary> CoreLibrary::load(const QString& path, QString* why) {
    const FileHandle file = openTrustedFile(path, why);
    if (!file) return nullptr;
    // Loaded through the descriptor that was checked, so the file cannot be swapped between
    // the check and the load.
    const QByteArray opened = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(file.get());
    void* handle = ::dlopen(opened.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        *why = QStringLiteral("cannot load %1: %2").arg(path, QString::fromLocal8Bit(error));
        return nullptr;
    }
    if (!::dlsym(handle, kVersionEntry)) {
        ::dlclose(handle);
        *why = QStringLiteral("%1 is not a tunnel core").arg(path);
        return nullptr;
    }
    return std::unique_ptr<CoreLibrary>(new CoreLibrary(handle));
}

void* CoreLibrary::resolve(const char* symbol) const { return ::dlsym(handle_, symbol); }

}  // namespace kestro::tunnel
