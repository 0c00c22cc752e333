#pragma once

#include <QString>

#include <optional>
#include <sys/types.h>

namespace kestro::host {

// Where the single-instance socket lives: in the user's runtime folder when there is one,
// else in a folder of its own under `fallbackBase`, made owner-only here. Empty, with
// `error` set, when the folder is not the user's alone (another user could take the name).
[[nodiscard]] QString instanceSocketPath(const QString& runtimeDir, const QString& fallbackBase,
                                         uid_t user, QString* error);

// Why `folder` may not hold the socket: missing, not a folder (a link counts as none), owned
// by someone else than `user`, or open to others. Empty when it is the user's alone.
[[nodiscard]] QString ownerOnlyFolderProblem(const QString& folder, uid_t user);

// The user id of the process at the other end of a connected local socket.
[[nodiscard]] std::optional<uid_t> socketPeerUid(qintptr descriptor);

}  // namespace kestro::host
