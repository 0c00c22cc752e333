#include "app/core/base/lazy_module.h"

#include "app/core/base/library_directory.h"

#include <QDir>
#include <QLibrary>
#include <QMutexLocker>
#include <QtGlobal>

namespace kestro::core {

LazyModule::LazyModule(QString fileName, const char* entry, int version)
    : fileName_(std::move(fileName)), entry_(entry), version_(version) {}

const void* LazyModule::face() {
    const QMutexLocker locker(&lock_);
    if (tried_) return face_;
    tried_ = true;
    QLibrary library(QDir(libraryDirectory()).filePath(fileName_));
    // Every entry has this one type, whatever its face: a call through a pointer of another
    // function type is undefined.
    using Entry = const void* (*)();
    const auto entry = reinterpret_cast<Entry>(library.resolve(entry_));
    // Every face begins with its version.
    const auto* found = static_cast<const int*>(entry ? entry() : nullptr);
    if (!found || *found != version_) {
        qWarning("cannot use the module %s: %s", qPrintable(fileName_),
                 found ? "another version" : qPrintable(library.errorString()));
        return nullptr;
    }
    face_ = found;
    return face_;
}

bool LazyModule::loaded() {
    const QMutexLocker locker(&lock_);
    return face_ != nullptr;
}

}  // namespace kestro::core
