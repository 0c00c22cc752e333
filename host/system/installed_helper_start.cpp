/*
 * Starts the helper from the user's own folders as a detached process, after checking the program
 * file and the configuration beside it. Each check that fails ends the attempt with 0, and nothing
 * is started until all of them have passed.
 */
#include "host/system/installed_helper_start.h"

#include "host/system/helper_installer.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace kestro::host {

namespace {

Q_LOGGING_CATEGORY(lcStart, "kestro.host.helper_start")

constexpr char kConfigSuffix[] = ".json";

// Why the file may not be run as this user's helper; empty when it may.
QString untrustedProgramReason(const QString& path) {
    struct stat info {};
    // lstat() looks at the path itself, so a symbolic link is turned down as "not a regular file"
    // even when its target would pass.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return QStringLiteral("missing");
    if (!S_ISREG(info.st_mode)) return QStringLiteral("not a regular file");
    if (info.st_uid != ::getuid()) return QStringLiteral("not owned by this user");
    // Mode 0775 is turned down for its group write bit, while 0755 passes.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return QStringLiteral("writable by others");
    if ((info.st_mode & S_IXUSR) == 0) return QStringLiteral("not executable");
    return {};
}

}  // namespace

qint64 startInstalledHelper(const QString& installPath) {
    if (installPath.isEmpty()) return 0;
    // Elsewhere the helper is a system service: its socket starts it.
    if (!BlessingAuthorization::inUsersOwnFolders(installPath)) return 0;
    if (const QString reason = untrustedProgramReason(installPath); !reason.isEmpty()) {
        qCWarning(lcStart).noquote() << "not starting the installed helper:" << reason;
        return 0;
    }
    const QString config = installPath + QLatin1String(kConfigSuffix);
    if (!QFileInfo(config).isFile()) {
        qCWarning(lcStart) << "not starting the installed helper: it has no configuration";
        return 0;
    }
    qint64 pid = 0;
    // Detached, so the helper keeps running after the host exits. Its working directory is the
    // folder it is installed in.
    if (!QProcess::startDetached(installPath, {QStringLiteral("--config"), config},
                                 QFileInfo(installPath).absolutePath(), &pid)) {
        qCWarning(lcStart) << "the installed helper could not be started";
        return 0;
    }
    qCInfo(lcStart) << "started the installed helper, pid" << pid;
    return pid;
}

}  // namespace kestro::host
