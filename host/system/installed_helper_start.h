#pragma once

#include <QString>

namespace kestro::host {

// Starts the installed helper tool at `installPath` with the configuration the installation
// wrote beside it ("<installPath>.json"), when the tool runs as this user: installed in the
// user's own folders, owned by the user and writable by nobody else. A helper installed as a
// system service is started by the service manager when its socket is reached, so nothing is
// started for it here. Returns the started process's id, or 0 when nothing was started.
// Takes no longer than starting a process; callers wait for the socket themselves.
[[nodiscard]] qint64 startInstalledHelper(const QString& installPath);

}  // namespace kestro::host
