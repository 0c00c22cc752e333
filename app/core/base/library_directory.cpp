/*
 * Finds the folder by asking the dynamic loader which loaded file holds this very function, then
 * taking its parent path.
 */
#include "app/core/base/library_directory.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace kestro::core {

QString libraryDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryDirectory), &info) == 0 || !info.dli_fname) {
        return {};
    }
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

}  // namespace kestro::core
