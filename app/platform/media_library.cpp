/*
 * Hands out the media module's function table through one static loader shared by all callers,
 * casting the untyped face to its real type.
 */
#include "app/platform/media_library.h"

#include "app/core/base/lazy_module.h"
#include "app/platform/media_api.h"

namespace kestro::platform {

const KestroMediaApi* mediaLibrary() {
    static core::LazyModule module(QStringLiteral("libKestroMedia.so"), kKestroMediaEntry,
                                   kKestroMediaApiVersion);
    return static_cast<const KestroMediaApi*>(module.face());
}

}  // namespace kestro::platform
