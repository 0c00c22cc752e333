/*
 * Works out the path of the single-instance socket and identifies the peer of a connected one.
 * instanceSocketPath picks the runtime folder or creates a fallback, and either must pass
 * ownerOnlyFolderProblem before a path is returned.
 */
#include "host/instance_socket.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>

namespace kestro::host {

namespace {

constexpr char kRuntimeSocketName[] = "kestrovpn.sock";
constexpr char kFallbackFolderPrefix[] = "kestrovpn-runtime-";
constexpr char kFallbackSocketName[] = "instance.sock";
constexpr mode_t kOwnerOnlyFolder = S_IRWXU;
constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

}  // namespace

QString ownerOnlyFolderProblem(const QString& folder, uid_t user) {
    struct stat info {};
    // lstat does not follow a link, so a link to a proper folder fails the folder test below. Any
    // lstat failure is reported as a missing folder.
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &info) != 0) {
        return QStringLiteral("the socket folder %1 does not exist").arg(folder);
    }
    if (!S_ISDIR(info.st_mode)) return QStringLiteral("%1 is not a folder").arg(folder);
    if (info.st_uid != user) {
        return QStringLiteral("the socket folder %1 belongs to another user").arg(folder);
    }
    // One bit for group or others is enough to refuse: mode 0750 leaves 0050 and fails, 0700
    // leaves 0 and passes.
    if ((info.st_mode & kOthersBits) != 0) {
        return QStringLiteral("the socket folder %1 is open to other users").arg(folder);
    }
    return {};
}

QString instanceSocketPath(const QString& runtimeDir, const QString& fallbackBase, uid_t user,
                           QString* error) {
    QString folder = runtimeDir;
    QString name = QString::fromLatin1(kRuntimeSocketName);
    if (folder.isEmpty()) {
        // The user id keeps users apart in a shared base: user 1000 under /tmp gets
        // /tmp/kestrovpn-runtime-1000/instance.sock.
        folder = QDir(fallbackBase)
                     .filePath(QString::fromLatin1(kFallbackFolderPrefix) + QString::number(user));
        name = QString::fromLatin1(kFallbackSocketName);
        // Made owner-only at once; a folder that is already there is only checked, never
        // taken over.
        if (::mkdir(QFile::encodeName(folder).constData(), kOwnerOnlyFolder) != 0 &&
            errno != EEXIST) {
            if (error) *error = QStringLiteral("cannot create the socket folder %1").arg(folder);
            return {};
        }
    }
    // A runtime folder is held to the same rules as the fallback, but is never created here.
    if (const QString problem = ownerOnlyFolderProblem(folder, user); !problem.isEmpty()) {
        if (error) *error = problem;
        return {};
    }
    return QDir(folder).filePath(name);
}

// The kernel recorded this id when the connection was set up, so the peer cannot choose it in a
// message. A negative descriptor or a failed query gives none.
std::optional<uid_t> socketPeerUid(qintptr descriptor) {
    struct ucred peer {};
    socklen_t length = sizeof(peer);
    if (descriptor < 0 ||
        ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        return std::nullopt;
    }
    return peer.uid;
}

}  // namespace kestro::host
