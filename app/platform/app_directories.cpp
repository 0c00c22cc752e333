/*
 * Asks Qt for the user's standard directories and creates the data and cache ones when they are
 * missing.
 */
#include "app/platform/app_directories.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kestro::platform {

QString applicationSupportDirectory() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (path.isEmpty() || !QDir().mkpath(path)) return {};
    return path;
}

QString temporaryDirectory() {
    return QDir::tempPath();
}

QString cacheDirectory() {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (path.isEmpty() || !QDir().mkpath(path)) return {};
    return path;
}

QString downloadsDirectory() {
    // A set variable that names no existing directory yields an empty result: with "/mnt/gone" set
    // but absent, the desktop's folder is not tried.
    QString path = qEnvironmentVariable("XDG_DOWNLOAD_DIR");
    if (path.isEmpty()) path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (path.isEmpty() || !QFileInfo(path).isDir()) return {};
    return path;
}

}  // namespace kestro::platform
