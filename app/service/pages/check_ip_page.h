#pragma once

#include "app/service/check_ip_probe.h"
#include "app/service/pages/check_ip_cards.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace kestro::connection {
class NodeController;
}
namespace kestro::platform {
class Clipboard;
}

namespace kestro::service {

class PublicIpLookup;

struct CheckIpPageState {
    bool ipShown = false;
    bool ipv6Shown = false;
    bool loading = false;
    bool noIp = false;
    bool ipFromServer = false;
    QString ip;
    std::optional<double> latitude;
    std::optional<double> longitude;
    QString city, region, countryCode, ispName, asn;
    QString ipv6, ipv6IspName, ipv6Asn;
    bool ipv6FromServer = false;
    std::vector<TargetRow> results;  // the targets, in order, pending or with their result
    int generation = 0;
    std::optional<bool> lastRunConnected;
};

// The address, operator, location and site-reachability checks, with and without the tunnel.
class CheckIpPage : public QWidget {
    Q_OBJECT
public:
    CheckIpPage(connection::NodeController* nodes, CheckIpLimits limits = {},
                std::shared_ptr<platform::Clipboard> clipboard = {}, QWidget* parent = nullptr);

    [[nodiscard]] const CheckIpPageState& state() const { return state_; }

    // One address lookup for the tunnel state, then the site tests (not awaited).
    QCoro::Task<> runIpCheck(bool connected);
    // Every target once; results of an older run are dropped.
    QCoro::Task<> runConnectionTests();

private:
    void rebuild();
    void scheduleLookupOnTunnelChange();
    [[nodiscard]] bool stillShown() const;
    [[nodiscard]] bool tunnelConnected() const;
    [[nodiscard]] QColor statusColor() const;
    QCoro::Task<> lookupWhileDisconnected();
    QCoro::Task<> lookupThroughTunnel();
    void copy(const QString& text, const QString& label);

    QPointer<connection::NodeController> nodes_;
    CheckIpLimits limits_;
    std::shared_ptr<platform::Clipboard> clipboard_;
    CheckIpPageState state_;
    QWidget* body_;
    LocationCard* location_;
    QWidget* address_ = nullptr;
    QWidget* connectivity_ = nullptr;
};

}  // namespace kestro::service
