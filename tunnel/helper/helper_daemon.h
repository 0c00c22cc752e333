#pragma once

#include "host/helper_protocol.h"
#include "tunnel/helper/helper_config.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <sys/types.h>

class QLocalServer;
class QLocalSocket;
class QSocketNotifier;

namespace kestro::tunnel {

class CoreLibrary;

// The privileged helper tool stand-in: serves the helper protocol on its socket, to the
// users its configuration allows, and drives the shared simulated tunnel.
class HelperDaemon : public QObject {
public:
    explicit HelperDaemon(HelperConfig config, QObject* parent = nullptr);
    ~HelperDaemon() override;

    // Serves on the socket the service manager passed, when it started the helper on
    // demand; otherwise listens itself. False with `error` when it may not serve.
    bool start(QString* error);
    // Prepares the socket folder and listens; false with `error` when it may not.
    bool listen(QString* error);
    // Serves on `fd`, a socket the service manager listens on for the helper (it stays
    // bound when the helper leaves, so the next client starts the helper again); false with
    // `error` when its folder may not be trusted.
    bool listenOn(int fd, QString* error);

    [[nodiscard]] const HelperConfig& config() const { return config_; }
    // The configured core, loaded once; null and the reason in `why` when it may not be.
    CoreLibrary* core(QString* why);

    // Installs `package` for the user `caller` off the serving thread; `done` gets, on the
    // serving thread, why it was refused (empty: installed). Skipped once `wanted` is false
    // (the caller left before its turn came).
    void install(const QString& package, uid_t caller,
                 std::shared_ptr<const std::atomic<bool>> wanted,
                 std::function<void(QString)> done);

    // Wraps each peer's session before it serves (the test build adds its controls there).
    using SessionDecorator = std::function<std::shared_ptr<host::QVNHelperProtocol>(
        std::shared_ptr<host::QVNHelperProtocol>)>;
    void setSessionDecorator(SessionDecorator decorate);

private:
    void acceptPending();
    void acceptActivated();
    // Serves the peer when its user is allowed; otherwise drops it.
    void serve(QLocalSocket* socket);

    HelperConfig config_;
    QLocalServer* server_ = nullptr;
    QSocketNotifier* activated_ = nullptr;
    std::unique_ptr<CoreLibrary> core_;
    SessionDecorator decorate_;
    QThreadPool installs_;  // one installation at a time, so copies never pile up on disk
    int installsWaiting_ = 0;
};

}  // namespace kestro::tunnel
