#pragma once

#include "host/helper_protocol.h"
#include "tunnel/helper/helper_config.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLibrary;

namespace kestro::tunnel {

// The privileged helper tool stand-in: serves the helper protocol on its socket, to the
// users its configuration allows, and drives the shared simulated tunnel.
class HelperDaemon : public QObject {
public:
    explicit HelperDaemon(HelperConfig config, QObject* parent = nullptr);
    ~HelperDaemon() override;

    // Prepares the socket folder and listens; false with `error` when it may not.
    bool listen(QString* error);

    [[nodiscard]] const HelperConfig& config() const { return config_; }
    // The configured core, loaded once; null when it cannot be.
    QLibrary* core();

    // Wraps each peer's session before it serves (the test build adds its controls there).
    using SessionDecorator = std::function<std::shared_ptr<host::QVNHelperProtocol>(
        std::shared_ptr<host::QVNHelperProtocol>)>;
    void setSessionDecorator(SessionDecorator decorate);

private:
    void acceptPending();

    HelperConfig config_;
    QLocalServer* server_ = nullptr;
    QLibrary* core_ = nullptr;
    SessionDecorator decorate_;
};

// Copies the daemon program to `target`, writes its configuration beside it and starts it
// there; returns the process exit code (0 once the copy serves its socket).
int installHelperCopy(const QString& target, const HelperConfig& config);

}  // namespace kestro::tunnel
