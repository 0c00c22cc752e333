/*
 * Takes over a listening local socket that a service manager opened and announced through
 * environment variables. take() reads and clears the variables, checks that they are meant for
 * this process, marks the descriptors close-on-exec, and hands out the first one only if
 * unusableReason() has no objection. Because the variables are cleared, a second call finds no
 * socket.
 */
#include "tunnel/helper/activated_socket.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kestro::tunnel {

namespace {

constexpr char kListenPid[] = "LISTEN_PID";
constexpr char kListenFds[] = "LISTEN_FDS";
constexpr char kListenFdNames[] = "LISTEN_FDNAMES";
// More than any service manager passes to one helper; a larger count is not ours.
constexpr long kMostDescriptors = 64;

// A whole decimal number, or -1.
long wholeNumber(const char* text) {
    if (text == nullptr || *text == '\0') return -1;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // strtol stops at the first character that is no digit, so "3x" fails the end check; errno
    // catches overflow.
    if (errno != 0 || *end != '\0' || value < 0) return -1;
    return value;
}

int socketOption(int fd, int option) {
    int value = 0;
    socklen_t length = sizeof(value);
    // A failed query gives -1, which matches none of the values the callers compare with.
    if (::getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0) return -1;
    return value;
}

QString boundPath(int fd) {
    sockaddr_un address{};
    socklen_t length = sizeof(address);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    // An unnamed socket has no path bytes and an abstract one starts with a zero byte; both give
    // an empty path.
    if (length <= offsetof(sockaddr_un, sun_path) || address.sun_path[0] == '\0') return {};
    // The path may fill sun_path without a closing zero, so the search for its end is bounded by
    // the returned length and the array.
    const size_t size =
        std::min(size_t(length - offsetof(sockaddr_un, sun_path)), sizeof(address.sun_path));
    return QFile::decodeName(QByteArray(address.sun_path, int(::strnlen(address.sun_path, size))));
}

// Why the passed descriptor cannot be served on; empty when it can.
QString unusableReason(int fd, const QString& expectedPath) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        return QStringLiteral("descriptor %1 is not a socket").arg(fd);
    }
    if (socketOption(fd, SO_DOMAIN) != AF_UNIX || socketOption(fd, SO_TYPE) != SOCK_STREAM) {
        return QStringLiteral("the passed socket is not a local stream socket");
    }
    if (socketOption(fd, SO_ACCEPTCONN) != 1) {
        return QStringLiteral("the passed socket does not listen");
    }
    const QString path = boundPath(fd);
    if (path != expectedPath) {
        return QStringLiteral("the passed socket is bound to \"%1\", not to \"%2\"")
            .arg(path, expectedPath);
    }
    return {};
}

}  // namespace

std::optional<int> ActivatedSocket::take(const QString& expectedPath, QString* error) {
    const long pid = wholeNumber(std::getenv(kListenPid));
    const long count = wholeNumber(std::getenv(kListenFds));
    ::unsetenv(kListenPid);
    ::unsetenv(kListenFds);
    ::unsetenv(kListenFdNames);
    // `error` stays untouched here: nullopt without a text means no activation, nullopt with one
    // means a refused activation. An unset variable reads as -1 and ends here too.
    if (pid != long(::getpid()) || count <= 0) return std::nullopt;  // meant for another
    // Must come before the count is cast to int and used as the loop's bound.
    if (count > kMostDescriptors) {
        *error = QStringLiteral("the service manager passed %1 sockets").arg(count);
        return std::nullopt;
    }
    // None of them goes on to a program the helper starts.
    for (int fd = kFirstDescriptor; fd < kFirstDescriptor + int(count); ++fd) {
        // The flags are read first so that close-on-exec is added to them; a number that is not
        // open is skipped.
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    if (const QString reason = unusableReason(kFirstDescriptor, expectedPath); !reason.isEmpty()) {
        *error = reason;
        return std::nullopt;
    }
    return kFirstDescriptor;
}

}  // namespace kestro::tunnel
