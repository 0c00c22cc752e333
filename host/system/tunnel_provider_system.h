#pragma once

#include "host/system/tunnel_error.h"
#include "tunnel/extension/packet_tunnel_provider.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kestro::host {

class TunnelProviderSystem;
class TunnelConfiguration;

// The connection of one configuration. Status reads are immediate; starting and messaging
// answer on the system's worker thread.
class TunnelSession {
public:
    using Options = QMap<QString, QString>;
    using MessageReply = std::function<void(std::optional<QByteArray>)>;

    [[nodiscard]] VpnStatus status() const;
    // False with `error` set when the system refuses at once.
    bool startTunnel(const Options& options, TunnelError* error);
    void stopTunnel();
    bool sendProviderMessage(const QByteArray& message, TunnelError* error, MessageReply reply);
    // The configuration this connection belongs to.
    [[nodiscard]] std::shared_ptr<TunnelConfiguration> manager() const;

private:
    friend class TunnelProviderSystem;
    friend class TunnelConfiguration;
    TunnelProviderSystem* system_ = nullptr;
    std::weak_ptr<TunnelConfiguration> configuration_;
    mutable std::mutex mutex_;
    VpnStatus status_ = VpnStatus::Disconnected;
};

// One VPN configuration of this application, as stored by the system.
class TunnelConfiguration : public std::enable_shared_from_this<TunnelConfiguration> {
public:
    struct Fields {
        bool hasProtocol = true;
        QString serverAddress;
        bool disconnectOnSleep = true;
        bool enabled = false;
        QString localizedDescription;
    };

    [[nodiscard]] Fields fields() const;
    void setFields(const Fields& fields);
    void setEnabled(bool enabled);
    [[nodiscard]] bool isEnabled() const;
    [[nodiscard]] std::shared_ptr<TunnelSession> connection() const { return session_; }

private:
    friend class TunnelProviderSystem;
    mutable std::mutex mutex_;
    Fields fields_;
    std::shared_ptr<TunnelSession> session_ = std::make_shared<TunnelSession>();
    bool stored_ = false;
};

// What tests can make the system do.
struct TunnelSystemFaults {
    std::optional<TunnelError> load;
    std::optional<TunnelError> save;
    std::optional<TunnelError> start;     // refused at once by startTunnel
    std::optional<TunnelError> message;   // refused at once by sendProviderMessage
    // Replaces the extension's reply bytes; an empty optional means no reply data.
    std::optional<std::optional<QByteArray>> messageReply;
    std::chrono::milliseconds completionDelay{0};
    bool tunnelComesUp = true;  // false: a start stays in "connecting"
};

// Stand-in for the system's tunnel-provider manager store and its sessions. Configurations
// persist in a JSON file; status notifications reach listeners on the main thread;
// completions run on a worker thread.
class TunnelProviderSystem : public QObject {
    Q_OBJECT
public:
    using LoadCompletion =
        std::function<void(QList<std::shared_ptr<TunnelConfiguration>>, std::optional<TunnelError>)>;
    using SaveCompletion = std::function<void(std::optional<TunnelError>)>;

    // `storePath` empty: a file in the application's config directory.
    explicit TunnelProviderSystem(QString storePath = {}, QObject* parent = nullptr);
    ~TunnelProviderSystem() override;

    void loadAllFromPreferences(LoadCompletion completion);
    [[nodiscard]] std::shared_ptr<TunnelConfiguration> makeConfiguration();
    void saveToPreferences(std::shared_ptr<TunnelConfiguration> configuration,
                           SaveCompletion completion);

    // Test controls.
    void setFaults(TunnelSystemFaults faults);
    [[nodiscard]] TunnelSystemFaults faults() const;
    std::shared_ptr<TunnelConfiguration> addStoredConfiguration(TunnelConfiguration::Fields fields);
    void setStatus(const std::shared_ptr<TunnelSession>& session, VpnStatus status);
    [[nodiscard]] QList<std::shared_ptr<TunnelConfiguration>> storedConfigurations() const;
    [[nodiscard]] QList<QByteArray> sentMessages() const;
    [[nodiscard]] QList<TunnelSession::Options> startOptions() const;
    // The threads the starts were asked on.
    [[nodiscard]] QList<QThread*> startThreads() const;
    void waitForIdle();

signals:
    // On the main thread, with the session whose status changed.
    void statusDidChange(std::shared_ptr<kestro::host::TunnelSession> session);

private:
    friend class TunnelSession;
    void runLater(std::function<void()> work);
    void changeStatus(const std::shared_ptr<TunnelSession>& session, VpnStatus status);
    void persist();
    void restore();

    QString storePath_;
    QThreadPool completions_;
    tunnel::PacketTunnelProvider provider_;
    mutable std::mutex mutex_;
    QList<std::shared_ptr<TunnelConfiguration>> stored_;
    TunnelSystemFaults faults_;
    QList<QByteArray> sentMessages_;
    QList<TunnelSession::Options> startOptions_;
    QList<QThread*> startThreads_;
};

}  // namespace kestro::host
