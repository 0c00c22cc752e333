#pragma once

struct KestroMediaApi;

namespace kestro::platform {

// The media module (libKestroMedia.so beside the application library), loaded the first time a
// video plays or the camera opens; null when it cannot be used.
[[nodiscard]] const KestroMediaApi* mediaLibrary();

}  // namespace kestro::platform
