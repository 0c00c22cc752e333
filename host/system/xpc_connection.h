#pragma once

#include "host/helper_protocol.h"
#include "host/helper_wire_codec.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <sys/types.h>
#include <vector>

class QThread;

namespace kestro::host {

class XpcWorker;

struct XpcConnectionOptions {
    QString socketPath;
    // Users that may own the socket, its folder and the serving process.
    std::vector<uid_t> trustedOwners;
    std::chrono::milliseconds connectLimit = std::chrono::seconds(3);
    // Starts a service that cannot be reached, as the system would start it on demand; runs
    // on the connection's thread, at most once per attempt to connect, and answers whether a
    // start was begun. The connection then keeps trying for `startLimit`.
    std::function<bool()> startService;
    std::chrono::milliseconds startLimit = std::chrono::seconds(5);
};

// A connection to a service on a local socket, shaped like the platform's XPC connection.
// It connects on the first message; every message gets exactly one reply or error, both on
// the connection's own thread. It is invalidated for good when it cannot connect, or the
// service goes away before its first reply; after that, losing the service is an
// interruption and the next message connects again.
class XpcConnection : public std::enable_shared_from_this<XpcConnection> {
public:
    using Handler = std::function<void()>;
    using ErrorHandler = std::function<void(QString description)>;

    explicit XpcConnection(XpcConnectionOptions options);
    ~XpcConnection();
    XpcConnection(const XpcConnection&) = delete;
    XpcConnection& operator=(const XpcConnection&) = delete;

    // Set before resume(); each runs on the connection's thread.
    void setInvalidationHandler(Handler handler);
    void setInterruptionHandler(Handler handler);
    void resume();
    // Fails waiting messages, runs the invalidation handler once; later messages fail at once.
    void invalidate();

    // Sends one request; exactly one of `onReply` and `onError` runs, on the connection's
    // thread. Requests go out in the order they were sent.
    void send(HelperRequest request, std::function<void(HelperReply)> onReply,
              ErrorHandler onError);

    // A proxy whose messages fail through `errorHandler` (at most once for this proxy).
    [[nodiscard]] std::shared_ptr<QVNHelperProtocol> remoteObjectProxy(ErrorHandler errorHandler);

    [[nodiscard]] const QString& socketPath() const { return options_.socketPath; }

private:
    const XpcConnectionOptions options_;
    std::unique_ptr<QThread> thread_;
    XpcWorker* worker_ = nullptr;  // lives on thread_
};

// Why a socket may not be used: not ours, in a folder others can change. Empty when fine.
[[nodiscard]] QString untrustedSocketReason(const QString& socketPath,
                                            const std::vector<uid_t>& trustedOwners);

}  // namespace kestro::host
