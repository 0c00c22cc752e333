#pragma once

namespace kestro::host {

// The tunnel core library's file, beside the program unless the profile names another.
inline constexpr char kCoreLibraryFile[] = "libcore.so";

}  // namespace kestro::host
