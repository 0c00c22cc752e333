/*
 * The path is fixed at construction, load maps the library and keeps its entry function, and run
 * calls that function with the engine's context. Before a load has succeeded, run does nothing.
 */
#include "host/app_library.h"

#include <QCoreApplication>
#include <QDir>

namespace kestro::host {

// An absolute path is kept as it is, since QDir::filePath prefixes only relative ones.
AppLibrary::AppLibrary(const QString& path)
    : library_(QDir(QCoreApplication::applicationDirPath())
                   .filePath(path.isEmpty() ? QStringLiteral("libApp.so") : path)) {}

bool AppLibrary::load(QString* error) {
    if (!library_.load()) {
        if (error) *error = library_.errorString();
        return false;
    }
    entry_ = reinterpret_cast<engine::AppEntry>(library_.resolve(engine::kAppEntrySymbol));
    if (!entry_) {
        if (error) *error = library_.errorString();
        return false;
    }
    return true;
}

void AppLibrary::run(engine::EngineContext* context) const {
    if (entry_) entry_(context);
}

}  // namespace kestro::host
