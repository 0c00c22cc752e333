#pragma once

#include "host/helper_version.h"
#include "tunnel/helper/helper_limits.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>
#include <vector>

namespace kestro::tunnel {

// The tunnel core's file name; by default the daemon loads the one beside its program.
inline constexpr char kCoreFileName[] = "libcore.so";

// The daemon's own configuration, a JSON file that only its owner writes, read once at
// start. Callers never choose what it loads or where it listens.
struct HelperConfig {
    QString path;                    // the file itself
    QString socket;                  // "socket"
    QString corePath;                // "core_path": the only tunnel core it loads
    std::vector<uid_t> allowedUids;  // "allowed_uids"; empty: the daemon's own user only
    QString signingKey;  // "signing_key": PEM public key installer packages must verify with
    QString packageDir;  // "package_dir": where packages are copied before the check
    // "version", "build": by default those of this build, which the host ships.
    QString version = QString::fromLatin1(host::kHelperToolVersion);
    QString build = QString::fromLatin1(host::kHelperToolBuild);
    HelperLimits limits;                        // "limits"
    QByteArray contents;  // the file as read at start, for keys only a test build knows

    // Reads and checks the file, which must be trusted like the code the daemon runs; an
    // error text when it is unusable.
    static std::optional<HelperConfig> load(const QString& path, QString* error);
    // The core beside the running program.
    static QString defaultCorePath();
};

}  // namespace kestro::tunnel
