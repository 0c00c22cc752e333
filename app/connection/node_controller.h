#pragma once

#include <QCoroTask>
#include <QObject>
#include <QVariant>

#include <chrono>
#include <optional>

namespace kestro::connection {

class VpnController;

// The change-notifying node-list model shared by the screens, with the user's selection.
class NodeController : public QObject {
    Q_OBJECT
public:
    explicit NodeController(VpnController* vpn = nullptr, QObject* parent = nullptr);

    [[nodiscard]] VpnController* vpnController() const { return vpn_; }
    // {"type", "region", "selected"}.
    QVariantMap selection;

signals:
    void changed();

private:
    VpnController* vpn_;
};

// Refreshes the node list from the API; callers at start-up do not wait past `limit`.
QCoro::Task<> refreshNodeList(NodeController& nodes, bool hasPlanTime,
                              std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace kestro::connection
