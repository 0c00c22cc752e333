#pragma once

#include "app/connection/server_node.h"

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestro::account {
class UserModel;
}

namespace kestro::service {
class ApiClient;
}

namespace kestro::connection {

class VpnController;

// Region key -> nodes, in order of first appearance.
using RegionNodes = std::vector<std::pair<QString, std::vector<ServerNode>>>;
// Node type -> regions, in order of first appearance.
using NodesByType = std::vector<std::pair<QString, RegionNodes>>;

// The user's choice: one node of one region of one node type.
struct NodeSelection {
    QString type;
    QString region;
    std::optional<ServerNode> selected;
};

// The change-notifying node-list model shared by the screens, with the user's selection.
class NodeController : public QObject {
    Q_OBJECT
public:
    // The user of the screen that is up; null while no screen is shown.
    using ScreenUser = std::function<account::UserModel*()>;

    // Starts restoring the stored selection.
    explicit NodeController(VpnController* vpn = nullptr, QObject* parent = nullptr,
                            ScreenUser screenUser = {});

    // The node controller made last in the calling execution context; null when none lives.
    [[nodiscard]] static NodeController* current();

    [[nodiscard]] VpnController* vpnController() const { return vpn_; }
    [[nodiscard]] service::ApiClient* apiClient() const;
    [[nodiscard]] account::UserModel* screenUserModel() const;
    void notifyListeners() { emit changed(); }

    core::Json rawNodes = core::Json::array();
    NodesByType enabledNodes;
    NodesByType disabledNodes;
    QHash<QString, QMap<QString, QString>> regionNames;  // language -> region key -> name
    QMap<QString, qint64> regionWeights;
    QSet<QString> regionKeys;
    std::optional<NodeSelection> selection;
    QSet<QString> failedFlags;
    bool autoSelecting = false;
    bool autoSelectingSilently = false;

signals:
    void changed();

private:
    VpnController* vpn_;
    ScreenUser screenUser_;
};

// The regions of one type; null when the type has none.
[[nodiscard]] const RegionNodes* regionsOf(const NodesByType& nodes, const QString& type);
[[nodiscard]] const std::vector<ServerNode>* nodesOf(const RegionNodes& regions,
                                                     const QString& region);
void appendNode(NodesByType& nodes, const QString& type, const QString& region, ServerNode node);

// Node type -> region key or country code -> masked label, beside the node controller.
using MaskedNameTable = QHash<QString, QMap<QString, QString>>;
[[nodiscard]] MaskedNameTable& maskedNameTable();
// The labels of one type's regions in display order: countries numbered from 1, the m-th
// region of a country "<n> - <m>", a region keyed by the country code itself "<n>".
[[nodiscard]] QMap<QString, QString> maskedRegionLabels(const QStringList& regionKeys);
// Replaces the type's labels and stores the whole table.
void updateMaskedLabels(const QString& type, const QStringList& regionKeys);
// Whether region labels are masked ("node_region_masking").
[[nodiscard]] bool regionMaskingEnabled();
// The country part of a region key, lower-cased, "tw" read as "cn".
[[nodiscard]] QString regionCountry(const QString& regionKey);

}  // namespace kestro::connection
