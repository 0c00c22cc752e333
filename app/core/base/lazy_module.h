#pragma once

#include <QMutex>
#include <QString>

namespace kestro::core {

// A module of the application library (a shared object built and installed beside it) that is
// loaded the first time it is needed, so that a run that never needs it never maps the libraries
// under it. Its one entry returns its face, a table of plain-C functions with a version first.
// A module that cannot be loaded is reported once and stays unused; it is never unloaded.
class LazyModule {
public:
    LazyModule(QString fileName, const char* entry, int version);

    // The module's face, loading it on the first call from any thread; null when it cannot be
    // used (missing, without its entry, or of another version).
    [[nodiscard]] const void* face();
    [[nodiscard]] bool loaded();

private:
    const QString fileName_;
    const char* const entry_;
    const int version_;
    QMutex lock_;
    bool tried_ = false;
    const void* face_ = nullptr;
};

}  // namespace kestro::core
