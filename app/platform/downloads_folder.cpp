/*
 * Answers a downloads directory as an optional, turning an empty path into none, so that callers
 * need only test the optional.
 */
#include "app/platform/downloads_folder.h"

#include "app/platform/app_directories.h"

namespace kestro::platform {

std::optional<QString> StandardDownloadsFolder::directory() const {
    const QString path = downloadsDirectory();
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> FixedDownloadsFolder::directory() const {
    if (path_.isEmpty()) return std::nullopt;
    return path_;
}

}  // namespace kestro::platform
