#pragma once

#include "host/helper_wire_codec.h"
#include "host/system/xpc_connection.h"
#include "tests/host/helper_daemon_fixture.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Clients of the helper daemon for its tests: the host's own connection, and a raw socket
// that misbehaves on purpose.
namespace kestro::host::daemon_testing {

using namespace std::chrono_literals;

// The one answer the daemon gives to every installation it refuses, whatever the reason.
inline const QString kRefusedPackage = QStringLiteral("installer package refused");

// What a connection's handlers and replies saw; filled from the connection's thread.
struct Seen {
    std::mutex mutex;
    QStringList events;
    void add(const QString& event) {
        std::lock_guard lock(mutex);
        events << event;
    }
    QStringList all() {
        std::lock_guard lock(mutex);
        return events;
    }
};

inline std::shared_ptr<XpcConnection> connectTo(const kestro::testing::HelperDaemonProcess& daemon,
                                                std::shared_ptr<Seen> seen) {
    XpcConnectionOptions options;
    options.socketPath = daemon.socketPath();
    options.trustedOwners = {::getuid()};
    options.connectLimit = 1500ms;
    auto connection = std::make_shared<XpcConnection>(options);
    connection->setInvalidationHandler([seen] { seen->add("invalidated"); });
    connection->setInterruptionHandler([seen] { seen->add("interrupted"); });
    connection->resume();
    return connection;
}

inline std::shared_ptr<QVNHelperProtocol> proxyOf(XpcConnection& connection,
                                                  std::shared_ptr<Seen> seen) {
    return connection.remoteObjectProxy([seen](const QString&) { seen->add("error"); });
}

// The description of the daemon's answer to an installation: "installed" when none.
inline QString installOutcome(XpcConnection& connection, const QString& package) {
    auto seen = std::make_shared<Seen>();
    proxyOf(connection, seen)
        ->inAppUpdate(package, ::getpid(), [seen](std::optional<HelperError> error) {
            seen->add(error ? error->description : QStringLiteral("installed"));
        });
    if (!kestro::testing::spinUntil([&] { return !seen->all().isEmpty(); })) {
        return QStringLiteral("no answer");
    }
    return seen->all().constFirst();
}

// Whether another client still gets an answer from the daemon.
inline bool servesStatus(XpcConnection& connection) {
    auto seen = std::make_shared<Seen>();
    proxyOf(connection, seen)->getStatus([seen](bool) { seen->add("status"); });
    return kestro::testing::spinUntil([&] { return seen->all().contains("status"); }) &&
           !seen->all().contains("error");
}

inline bool openssl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

// An Ed25519 key pair in `folder` (signing.pem, signing.pub); the daemon pins the public half.
inline bool makeSigningKey(const QString& folder) {
    return openssl({"genpkey", "-algorithm", "ed25519", "-out", folder + "/signing.pem"}) &&
           openssl({"pkey", "-in", folder + "/signing.pem", "-pubout", "-out",
                    folder + "/signing.pub"});
}

// Writes `payload` to `package` and its detached signature to `package`.sig.
inline bool writeSignedPackage(const QString& keyFolder, const QString& package,
                               const QByteArray& payload) {
    QFile file(package);
    if (!file.open(QIODevice::WriteOnly) || file.write(payload) != payload.size()) return false;
    file.close();
    return openssl({"pkeyutl", "-sign", "-inkey", keyFolder + "/signing.pem", "-rawin", "-in",
                    package, "-out", package + ".sig"});
}

// A client on a raw socket, to stall or flood the daemon the way the host never would.
class RawClient {
public:
    explicit RawClient(const QString& socketPath) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath);
        if (fd_ < 0 || path.size() >= qsizetype(sizeof(address.sun_path))) return;
        std::copy(path.begin(), path.end(), address.sun_path);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    [[nodiscard]] bool connected() const { return connected_; }

    // Sends what the socket takes now; false once the daemon has hung up.
    bool send(const QByteArray& bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const auto n = ::send(fd_, bytes.constData() + sent, size_t(bytes.size() - sent),
                                  MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd entry{fd_, POLLOUT, 0};
                if (::poll(&entry, 1, 100) < 0 && errno != EINTR) return false;
                if ((entry.revents & (POLLERR | POLLHUP)) != 0) return false;
                continue;
            }
            return false;  // EPIPE or ECONNRESET: the daemon hung up
        }
        return true;
    }
    // Sends requests and never reads a reply, until the daemon hangs up or `budget` bytes went.
    bool floodUntilHungUp(qsizetype budget) {
        QByteArray batch;
        for (quint32 id = 1; id <= 256; ++id) {
            batch += encodeHelperFrame(
                encodeHelperRequest(HelperRequest{id, HelperOperation::GetVersion, {}}));
        }
        for (qsizetype sent = 0; sent < budget; sent += batch.size()) {
            if (!send(batch)) return true;
        }
        return false;
    }
    // Waits, reading nothing but the end, until the daemon hangs up; false when it did not.
    bool waitForHangUp(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fd_, POLLRDHUP, 0};
            if (::poll(&entry, 1, 50) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                return true;
            }
        }
        return false;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

}  // namespace kestro::host::daemon_testing
