#pragma once

#include "tunnel/helper/file_handle.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestro::tunnel {

// The daemon runs with more rights than its callers, so the code it loads and the keys and
// settings it believes come only from files that nobody but root and the daemon's own user
// can change: the file and every folder above it are owned by one of the two and writable
// by nobody else, and no symbolic link lies on the way. A folder others may write is
// accepted only with the sticky bit (like /tmp), where nobody can replace what is ours.

// Opens `path` (absolute) for reading when it is a trusted regular file; otherwise an empty
// handle and the reason in `why`.
[[nodiscard]] FileHandle openTrustedFile(const QString& path, QString* why);

// The whole of a trusted file of at most `maxBytes`; none and the reason in `why` otherwise.
[[nodiscard]] std::optional<QByteArray> readTrustedFile(const QString& path, qint64 maxBytes,
                                                        QString* why);

// Why the folder `path` (absolute) is not trusted; empty when it is.
[[nodiscard]] QString untrustedFolderReason(const QString& path);

}  // namespace kestro::tunnel
