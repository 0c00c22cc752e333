/*
 * Changes, stores, restores and checks the selected node, which lives in the node controller's
 * `selection`. Selecting, clearing and restoring all go through setNodeSelection, which swaps the
 * value in memory; selectNode and clearNodeSelection add the tunnel work, the stored copy and the
 * notification. Restoring reads the stored copy and hands it to revalidateSelection, which
 * compares it with the node lists and keeps, reselects or clears it. The controller may be
 * destroyed during a wait, so the coroutines test a QPointer before they use it again.
 */
#include "app/connection/node_selection.h"

#include "app/account/user_model.h"
#include "app/connection/auto_select.h"
#include "app/connection/latency_test.h"
#include "app/connection/node_settings.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/service/host_state.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace kestro::connection {

namespace {

using core::Json;

const QString kSelectionEntry = QStringLiteral("node");
const QString kMaskedNamesEntry = QStringLiteral("maskedNoded");

// A missing text becomes JSON null, so the analytics parameter is still sent and overwrites the
// earlier value.
Json selectionText(const std::optional<QString>& value) {
    return value ? Json(core::toStd(*value)) : Json(nullptr);
}

// The settings a node change sends to the native side.
bool sameNodeSettings(const std::optional<ServerNode>& a, const std::optional<ServerNode>& b) {
    // If either node is missing, they are equal only when both are: going from no node to some
    // node counts as a change. Name, id and type are not compared, so a mere rename pushes
    // nothing.
    if (!a || !b) return !a && !b;
    return a->ip == b->ip && a->port == b->port && a->host == b->host &&
           a->ipv6_enable == b->ipv6_enable && a->tls_mode == b->tls_mode &&
           a->dns_protocol == b->dns_protocol && a->linkup_limit == b->linkup_limit &&
           a->linkdown_limit == b->linkdown_limit;
}

// Overwrites just these five fields; address, name and `disable` stay as they are in `to`.
void takeTestedFields(ServerNode& to, const ServerNode& from) {
    to.tls_mode = from.tls_mode;
    to.dns_protocol = from.dns_protocol;
    to.linkup_limit = from.linkup_limit;
    to.linkdown_limit = from.linkdown_limit;
    to.ipv6_enable = from.ipv6_enable;
}

// Merges into a copy, so the controller's lists stay untouched. For an admin, enabled {A: [1]} and
// disabled {A: [2], B: [3]} give {A: [1, 2], B: [3]}: enabled nodes come first, and regions with
// disabled nodes only go to the end.
RegionNodes visibleRegions(const NodeController& nodes, const QString& type, bool admin) {
    const auto* enabled = regionsOf(nodes.enabledNodes, type);
    RegionNodes visible = enabled ? *enabled : RegionNodes{};
    if (!admin) return visible;
    if (const auto* disabled = regionsOf(nodes.disabledNodes, type)) {
        for (const auto& [region, list] : *disabled) {
            auto it = std::find_if(visible.begin(), visible.end(),
                                   [&](const auto& e) { return e.first == region; });
            // The iterator returned by emplace is used from here on, because the insertion may
            // move the elements and make older iterators invalid.
            if (it == visible.end())
                it = visible.emplace(visible.end(), region, std::vector<ServerNode>{});
            it->second.insert(it->second.end(), list.begin(), list.end());
        }
    }
    return visible;
}

// A type whose labels are not an object still gets an entry, with an empty map; a value that is no
// object at all gives an empty table.
MaskedNameTable maskedTableFromJson(const Json& value) {
    MaskedNameTable table;
    if (!value.is_object()) return table;
    for (const auto& [type, labels] : value.items()) {
        QMap<QString, QString> map;
        if (labels.is_object()) {
            for (const auto& [key, label] : labels.items())
                map.insert(core::fromStd(key), core::jsonText(label));
        }
        table.insert(core::fromStd(type), map);
    }
    return table;
}

}  // namespace

Json nodeSelectionToJson(const NodeSelection& selection) {
    return Json{
        {"type", core::toStd(selection.type)},
        {"region", core::toStd(selection.region)},
        {"selected", selection.selected ? serverNodeToJson(*selection.selected) : Json(nullptr)}};
}

void setNodeSelection(NodeController& nodes, std::optional<NodeSelection> selection) {
    // Copied before the selection is replaced, as both the analytics values and the comparison
    // below need the old node.
    std::optional<ServerNode> previous;
    if (nodes.selection) previous = nodes.selection->selected;
    std::optional<ServerNode> next;
    if (selection) next = selection->selected;
    nodes.selection = std::move(selection);
    if (auto* analytics = core::services().find<core::AnalyticsService>()) {
        analytics->setDefaultEventParameters(
            Json{{"node_name", previous ? selectionText(previous->name) : Json(nullptr)},
                 {"node_type", previous ? selectionText(previous->type) : Json(nullptr)}});
    }
    auto* vpn = nodes.vpnController();
    // A connected tunnel is left alone here; selectNode applies the node itself and so covers that
    // case. The selection is already replaced, so the spawned push sees the new node.
    if (vpn && proxyMethodAvailable() && !vpn->connected && !sameNodeSettings(previous, next))
        core::spawnGuarded(applySelectedNode(*vpn));
}

QCoro::Task<bool> selectNode(NodeController& nodes, QString type, QString region, ServerNode node) {
    QPointer<NodeController> self(&nodes);
    try {
        setNodeSelection(nodes, NodeSelection{type, region, node});
        if (auto* vpn = nodes.vpnController()) {
            auto applying = applySelectedNode(*vpn);
            co_await applying;
        }
    } catch (const std::exception&) {
        co_return false;
    }
    // Applying suspends, so the selection may have been cleared meanwhile; then nothing is stored
    // and the result is false. Otherwise the selection is stored as it stands now, not as it was
    // passed in.
    if (!self || !self->selection) co_return false;
    core::spawnGuarded([](QString text) -> QCoro::Task<> {
        co_await core::secureStoreWrite(kSelectionEntry, text);
    }(core::dumpJson(nodeSelectionToJson(*self->selection))));
    self->notifyListeners();
    co_return true;
}

QCoro::Task<> clearNodeSelection(NodeController& nodes) {
    // Without a valid host the call does nothing, so a node list that could not be loaded offline
    // does not cost the user the selection or its stored copy.
    if (!service::validHost()) co_return;
    try {
        if (auto* vpn = nodes.vpnController()) core::spawnGuarded(disconnectVpn(*vpn));
        setNodeSelection(nodes, std::nullopt);
        core::spawnGuarded(core::secureStoreDelete(kSelectionEntry));
        nodes.notifyListeners();
    } catch (const std::exception&) {
        // a failed clear changes nothing more
    }
}

QCoro::Task<> restoreNodeSelection(NodeController& nodes) {
    QPointer<NodeController> self(&nodes);
    try {
        auto reading = core::secureStoreReadJson(kSelectionEntry);
        const auto stored = co_await reading;
        if (!self) co_return;
        if (stored && stored->is_object() && stored->contains("selected")) {
            setNodeSelection(*self, NodeSelection{core::jsonString(*stored, "type"),
                                                  core::jsonString(*stored, "region"),
                                                  serverNodeFromJson(stored->at("selected"))});
        }
        auto checking = revalidateSelection(*self, true, false);
        co_await checking;
        if (!self) co_return;
        // Listeners are told before the masked labels are read, so the restored selection shows
        // without waiting for that second read.
        self->notifyListeners();
        auto readingMasks = core::secureStoreRead(kMaskedNamesEntry);
        const auto masks = co_await readingMasks;
        if (!self) co_return;
        if (masks) {
            // Text that does not parse gives an empty table, the same as having no entry.
            auto parsed = core::parseJson(*masks);
            maskedNameTable() = parsed ? maskedTableFromJson(*parsed) : MaskedNameTable{};
        } else {
            maskedNameTable() = {};
        }
    } catch (const std::exception&) {
        // what was restored so far stays
    }
}

QCoro::Task<> revalidateSelection(NodeController& nodes, bool testSelected, bool clearWhenEmpty) {
    QPointer<NodeController> self(&nodes);
    if (!nodes.selection) co_return;
    const QString type = nodes.selection->type;
    const QString region = nodes.selection->region;
    bool admin = false;
    bool valid = false;
    // Without a user model both flags stay false and `testSelected` keeps the caller's value; with
    // one, testing also needs a valid login.
    if (const auto* user = nodes.screenUserModel()) {
        admin = user->userHasRole(QStringLiteral("admin"));
        valid = user->isLoggedInAndValid();
        testSelected = testSelected && valid;
    }
    const RegionNodes visible = visibleRegions(nodes, type, admin);
    if (visible.empty() && clearWhenEmpty) {
        auto clearing = clearNodeSelection(nodes);
        co_await clearing;
        co_return;
    }
    const auto* list = nodesOf(visible, region);
    if (!list || !nodes.selection->selected) {
        auto clearing = clearNodeSelection(nodes);
        co_await clearing;
        co_return;
    }
    const ServerNode selected = *nodes.selection->selected;
    // For a validly signed-in user the node must pass sameNode; for others an equal id is enough.
    const auto match = std::find_if(list->begin(), list->end(), [&](const ServerNode& node) {
        return sameNode(node, selected) || (!valid && node.id == selected.id);
    });
    if (match == list->end()) {
        // Copied before the clear, because the lists may change during the wait. It holds enabled
        // nodes only, so the automatic choice cannot land on a disabled one, even for an admin
        // whose match above also covered those.
        std::vector<ServerNode> enabledInRegion;
        if (const auto* enabled = regionsOf(nodes.enabledNodes, type)) {
            if (const auto* inRegion = nodesOf(*enabled, region)) enabledInRegion = *inRegion;
        }
        auto clearing = clearNodeSelection(nodes);
        co_await clearing;
        if (self && testSelected && !enabledInRegion.empty())
            core::spawnGuarded(
                autoSelectInRegionSilently(*self, type, region, std::move(enabledInRegion)));
        co_return;
    }
    ServerNode listed = *match;
    // The list supplies the current node data, while the connection settings already held by the
    // selection are carried over.
    takeTestedFields(listed, selected);
    // Only a change of `disable` leads to a reselection. A node newly disabled in the list is
    // selected again in that state and stored, and the last check then skips its test.
    if (listed.disable != selected.disable && valid) {
        nodes.selection->selected->disable = listed.disable;
        auto selecting = selectNode(nodes, type, region, listed);
        co_await selecting;
        if (!self) co_return;
    }
    if (!self || !self->selection || !self->selection->selected) co_return;
    if (testSelected && !self->autoSelecting && !self->selection->selected->disable)
        testSelectedNode(*self);
}

}  // namespace kestro::connection
