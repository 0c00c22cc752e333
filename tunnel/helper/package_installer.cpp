#include "tunnel/helper/package_installer.h"

#include "tunnel/helper/file_handle.h"
#include "tunnel/helper/package_verifier.h"
#include "tunnel/helper/trusted_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kestro::tunnel {

namespace {

constexpr qint64 kLargestSignature = 64 << 10;
constexpr qint64 kLargestSigningKey = 64 << 10;
constexpr qint64 kCopyChunk = 1 << 16;
// Room left on the package folder's file system after a copy.
constexpr qint64 kSpareRoom = qint64(64) << 20;
constexpr char kSignatureSuffix[] = ".sig";

// A file the caller named, opened without following a link or waiting on a FIFO.
struct CallerFile {
    FileHandle file;
    qint64 size = 0;
};

std::optional<CallerFile> openCallerFile(const QString& path, uid_t caller, qint64 maxBytes,
                                         QString* why) {
    if (!QDir::isAbsolutePath(path)) {
        *why = QStringLiteral("%1 is not an absolute path").arg(path);
        return std::nullopt;
    }
    const QByteArray name = QFile::encodeName(path);
    // Looked at first, so nothing but a regular file is ever opened (opening a device can
    // have effects of its own); what counts is the check of what was opened.
    struct stat seen {};
    if (::lstat(name.constData(), &seen) != 0 || !S_ISREG(seen.st_mode)) {
        *why = QStringLiteral("%1 is not a regular file").arg(path);
        return std::nullopt;
    }
    CallerFile opened;
    opened.file = FileHandle(
        ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!opened.file || ::fstat(opened.file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_dev != seen.st_dev || info.st_ino != seen.st_ino) {
        *why = QStringLiteral("%1 is not a regular file").arg(path);
        return std::nullopt;
    }
    if (info.st_uid != caller) {
        *why = QStringLiteral("%1 belongs to user %2, not to the caller")
                   .arg(path, QString::number(info.st_uid));
        return std::nullopt;
    }
    // The size a sparse file claims counts: its copy would not be sparse.
    if (info.st_size <= 0 || info.st_size > maxBytes) {
        *why = QStringLiteral("%1 has %2 bytes, outside 1 to %3")
                   .arg(path, QString::number(qint64(info.st_size)), QString::number(maxBytes));
        return std::nullopt;
    }
    opened.size = info.st_size;
    return opened;
}

// Copies `from` into `to`, refusing once more than `maxBytes` came (the file grew).
QString copyBounded(int from, int to, qint64 maxBytes) {
    QByteArray chunk(kCopyChunk, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(from, chunk.data(), size_t(chunk.size()));
        if (n == 0) return {};
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return QStringLiteral("cannot read the package: %1").arg(qt_error_string(errno));
        total += n;
        if (total > maxBytes) return QStringLiteral("the package grew past the limit");
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(to, chunk.constData() + written, size_t(n - written));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                return QStringLiteral("cannot copy the package: %1").arg(qt_error_string(errno));
            }
            written += w;
        }
    }
}

// All of `from`; empty when it holds more than `maxBytes` or cannot be read.
QByteArray readBounded(int from, qint64 maxBytes) {
    QByteArray contents;
    QByteArray chunk(kCopyChunk, Qt::Uninitialized);
    while (contents.size() <= maxBytes) {
        const ssize_t n = ::read(from, chunk.data(), size_t(chunk.size()));
        if (n == 0) return contents;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        contents.append(chunk.constData(), qsizetype(n));
    }
    return {};
}

// The package folder, made owner-only when it is new, and trusted all the way up: nobody
// else may swap the copy between its check and its use.
QString preparePackageFolder(const QString& folder) {
    if (folder.isEmpty()) return QStringLiteral("no package folder configured");
    const QString parent = QFileInfo(folder).absolutePath();
    if (const QString problem = untrustedFolderReason(parent); !problem.isEmpty()) return problem;
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        return QStringLiteral("cannot create %1: %2").arg(folder, qt_error_string(errno));
    }
    return untrustedFolderReason(folder);
}

}  // namespace

QString PackageInstaller::install(const QString& package, uid_t caller) const {
    QString why;
    const auto source = openCallerFile(package, caller, setup_.maxPackageBytes, &why);
    if (!source) return why;
    const auto signatureSource =
        openCallerFile(package + kSignatureSuffix, caller, kLargestSignature, &why);
    if (!signatureSource) return why;
    const QByteArray signature = readBounded(signatureSource->file.get(), kLargestSignature);
    if (signature.isEmpty()) return QStringLiteral("the signature is unreadable");
    const auto key = readTrustedFile(setup_.signingKey, kLargestSigningKey, &why);
    if (!key) return QStringLiteral("signing key refused: %1").arg(why);

    if (const QString problem = preparePackageFolder(setup_.packageDir); !problem.isEmpty()) {
        return QStringLiteral("package folder refused: %1").arg(problem);
    }
    struct statvfs room {};
    if (::statvfs(QFile::encodeName(setup_.packageDir).constData(), &room) != 0 ||
        qint64(room.f_bavail) * qint64(room.f_frsize) < source->size + kSpareRoom) {
        return QStringLiteral("no room for a copy of %1 bytes").arg(source->size);
    }
    // Checked and kept in a folder of our own, so the file cannot change after the check.
    QTemporaryDir own(QDir(setup_.packageDir).filePath(QStringLiteral("pkg-XXXXXX")));
    if (!own.isValid()) return QStringLiteral("cannot make a folder for the copy");
    const QString copyPath = own.filePath(QFileInfo(package).fileName());
    const FileHandle copy(::open(QFile::encodeName(copyPath).constData(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy) return QStringLiteral("cannot create %1: %2").arg(copyPath, qt_error_string(errno));
    if (const QString problem = copyBounded(source->file.get(), copy.get(), setup_.maxPackageBytes);
        !problem.isEmpty()) {
        return problem;
    }
    struct stat copied {};
    if (::fstat(copy.get(), &copied) != 0 || copied.st_size <= 0) {
        return QStringLiteral("the package went empty");
    }
    // Checked in place: a package may be far larger than what is worth holding in memory.
    void* mapped = ::mmap(nullptr, size_t(copied.st_size), PROT_READ, MAP_PRIVATE, copy.get(), 0);
    if (mapped == MAP_FAILED) return QStringLiteral("cannot read the copy");
    const QString verdict = verifyPackageSignature(
        QByteArrayView(static_cast<const char*>(mapped), qsizetype(copied.st_size)), signature,
        *key);
    ::munmap(mapped, size_t(copied.st_size));
    return verdict;
}

}  // namespace kestro::tunnel
