#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <chrono>
#include <optional>

namespace kestro::tunnel {

struct PacketTunnelLimits {
    std::chrono::milliseconds stunAnswer = std::chrono::seconds(3);
};

// The packet-tunnel extension: the system hands it the start options and the app's
// provider messages. It runs the shared simulated tunnel. Calls come from the system's
// worker thread, one at a time.
class PacketTunnelProvider {
public:
    using Options = QMap<QString, QString>;

    explicit PacketTunnelProvider(PacketTunnelLimits limits = {});

    // An error text when the tunnel cannot start.
    std::optional<QString> startTunnel(const Options& options);
    void stopTunnel();
    // The reply bytes to one provider message (JSON object with "cmd").
    QByteArray handleAppMessage(const QByteArray& message);

private:
    QByteArray answerStun(const QString& id, const QString& server, const QString& port,
                          bool preferIpv6) const;

    PacketTunnelLimits limits_;
};

// One STUN binding request to server:port; the mapped address or an error text.
struct StunOutcome {
    QString ip;
    QString error;
};
StunOutcome stunBindingRequest(const QString& server, quint16 port, bool preferIpv6,
                               std::chrono::milliseconds limit);

}  // namespace kestro::tunnel
