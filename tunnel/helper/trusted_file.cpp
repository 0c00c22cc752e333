/*
 * Opens and reads files, and judges folders, by walking a path from the root through directory
 * handles. walkToLeaf checks owner and mode of each folder on the way and stops before the last
 * component, which the public functions then examine in their own way. Each step opens a name
 * relative to the folder already checked, so the path is not resolved again from the top. Problems
 * travel as text, and an empty text means none.
 */
#include "tunnel/helper/trusted_file.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestro::tunnel {

namespace {

// Folders are held only as places to look from (O_PATH); no link is ever followed.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK keeps the open from hanging if the name has become a FIFO since it was looked at, and
// O_NOCTTY keeps a terminal from becoming the controlling one.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// The effective user is the one that counts; for a process running as root both tests are the
// same.
bool trustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

QString modeProblem(const struct stat& info, const QString& shown) {
    if (!trustedOwner(info.st_uid)) {
        return QStringLiteral("%1 is owned by user %2, neither root nor the helper's user")
            .arg(shown, QString::number(info.st_uid));
    }
    const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // The sticky bit excuses only folders: a folder with mode 1777 passes, one with 0775 is
    // refused, and a file with 0664 is refused whatever its sticky bit.
    const bool sticky = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
    if (othersWrite && !sticky)
        return QStringLiteral("%1 is writable by group or others").arg(shown);
    return {};
}

// Asks the open handle, not the path, so the answer is about the very object the caller goes on to
// use.
QString handleProblem(int fd, const QString& shown) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return QStringLiteral("cannot examine %1: %2").arg(shown, qt_error_string(errno));
    }
    return modeProblem(info, shown);
}

// Why `name` in `folder` did not open, given the errno of the attempt.
QString openProblem(int folder, const QByteArray& name, const QString& shown, int error) {
    // With O_DIRECTORY a link fails as "not a directory", so the link is looked up here to give
    // the real reason. The errno comes in as an argument because this call may overwrite it.
    struct stat info {};
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
        return QStringLiteral("%1 is a symbolic link").arg(shown);
    }
    return QStringLiteral("cannot open %1: %2").arg(shown, qt_error_string(error));
}

// Avoids a double slash after the root: "/" and "etc" give "/etc". The result is used for messages
// only, never to open anything.
QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The folder that holds the last component of a path, reached from the root one checked
// folder at a time.
struct Walk {
    FileHandle folder;
    QString folderShown;
    QByteArray leaf;  // empty for the root itself
    QString leafShown;
    // Must be checked first: when it is not empty, the walk stopped early and the leaf was not
    // set.
    QString problem;
};

Walk walkToLeaf(const QString& path) {
    Walk walk;
    if (!QDir::isAbsolutePath(path)) {
        walk.problem = QStringLiteral("%1 is not an absolute path").arg(path);
        return walk;
    }
    // cleanPath resolves ".." by text alone, so "/a/../b" becomes "/b" and folder "a" is never
    // visited.
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    walk.folderShown = QStringLiteral("/");
    walk.folder = FileHandle(::open("/", kFolderFlags));
    if (!walk.folder) {
        walk.problem = QStringLiteral("cannot open /: %1").arg(qt_error_string(errno));
        return walk;
    }
    if (walk.problem = handleProblem(walk.folder.get(), walk.folderShown);
        !walk.problem.isEmpty()) {
        return walk;
    }
    // Stops one short of the end: for "/a/b/c" it opens and checks "a" and "b", and leaves "c" to
    // the caller unopened and unchecked.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QByteArray name = QFile::encodeName(parts[i]);
        const QString shown = joined(walk.folderShown, parts[i]);
        FileHandle next(::openat(walk.folder.get(), name.constData(), kFolderFlags));
        if (!next) {
            walk.problem = openProblem(walk.folder.get(), name, shown, errno);
            return walk;
        }
        if (walk.problem = handleProblem(next.get(), shown); !walk.problem.isEmpty()) return walk;
        // The folder moves on only after its check passed, so the next name is always looked up in
        // a checked folder.
        walk.folder = std::move(next);
        walk.folderShown = shown;
    }
    if (!parts.isEmpty()) {
        walk.leaf = QFile::encodeName(parts.last());
        walk.leafShown = joined(walk.folderShown, parts.last());
    }
    return walk;
}

}  // namespace

// `why` must not be null; it is written on failure and left alone on success.
FileHandle openTrustedFile(const QString& path, QString* why) {
    Walk walk = walkToLeaf(path);
    if (!walk.problem.isEmpty()) {
        *why = walk.problem;
        return {};
    }
    if (walk.leaf.isEmpty()) {
        *why = QStringLiteral("%1 is not a file").arg(path);
        return {};
    }
    // Looked at before it is opened, so nothing but a regular file is ever opened.
    struct stat info {};
    if (::fstatat(walk.folder.get(), walk.leaf.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        *why = QStringLiteral("cannot open %1: %2").arg(walk.leafShown, qt_error_string(errno));
        return {};
    }
    if (S_ISLNK(info.st_mode)) {
        *why = QStringLiteral("%1 is a symbolic link").arg(walk.leafShown);
        return {};
    }
    if (!S_ISREG(info.st_mode)) {
        *why = QStringLiteral("%1 is not a regular file").arg(walk.leafShown);
        return {};
    }
    FileHandle file(::openat(walk.folder.get(), walk.leaf.constData(), kFileFlags));
    if (!file) {
        *why = openProblem(walk.folder.get(), walk.leaf, walk.leafShown, errno);
        return {};
    }
    // What counts is what was opened.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = QStringLiteral("%1 is not a regular file").arg(walk.leafShown);
        return {};
    }
    // `info` was filled again from the opened handle, so owner and mode are those of the file
    // being returned, not of the earlier lookup by name.
    if (const QString problem = modeProblem(info, walk.leafShown); !problem.isEmpty()) {
        *why = problem;
        return {};
    }
    return file;
}

std::optional<QByteArray> readTrustedFile(const QString& path, qint64 maxBytes, QString* why) {
    const FileHandle file = openTrustedFile(path, why);
    if (!file) return std::nullopt;
    struct stat info {};
    // Refuses an oversized file before reading it; the loop below still counts, since the file can
    // grow meanwhile.
    if (::fstat(file.get(), &info) != 0 || info.st_size > maxBytes) {
        *why = QStringLiteral("%1 is larger than %2 bytes").arg(path, QString::number(maxBytes));
        return std::nullopt;
    }
    QByteArray contents;
    char chunk[4096];
    // The comparison includes equality so that a file of exactly maxBytes gets one more read,
    // which returns 0 and ends it well. With a limit of 4096, a 4097th byte makes the size exceed
    // the limit and the loop ends in refusal.
    while (contents.size() <= maxBytes) {
        const ssize_t n = ::read(file.get(), chunk, sizeof(chunk));
        if (n == 0) return contents;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = QStringLiteral("cannot read %1: %2").arg(path, qt_error_string(errno));
            return std::nullopt;
        }
        contents.append(chunk, qsizetype(n));
    }
    *why = QStringLiteral("%1 is larger than %2 bytes").arg(path, QString::number(maxBytes));
    return std::nullopt;
}

QString untrustedFolderReason(const QString& path) {
    const Walk walk = walkToLeaf(path);
    // For "/" there is no leaf, and the walk has already checked the root, so its empty problem is
    // the answer.
    if (!walk.problem.isEmpty() || walk.leaf.isEmpty()) return walk.problem;
    const FileHandle folder(::openat(walk.folder.get(), walk.leaf.constData(), kFolderFlags));
    if (!folder) return openProblem(walk.folder.get(), walk.leaf, walk.leafShown, errno);
    return handleProblem(folder.get(), walk.leafShown);
}

}  // namespace kestro::tunnel
