#pragma once

#include "engine/engine_context.h"

#include <QLibrary>
#include <QString>

namespace kestro::host {

// The application library as the engine loads it: libApp.so beside the program, entered
// through its one exported function.
class AppLibrary {
public:
    // `path` empty: libApp.so in the program's folder; a bare file name: that file there (the
    // tests and the gallery enter libAppTesting.so, the library they link).
    explicit AppLibrary(const QString& path = {});

    // Loads the library and resolves its entry; false with `error` set when either fails.
    bool load(QString* error);
    void run(engine::EngineContext* context) const;

private:
    QLibrary library_;
    engine::AppEntry entry_ = nullptr;
};

}  // namespace kestro::host
