/*
 * Keeps the node lists' lookup structure, the masked region labels and the pointer to the current
 * controller. Nodes sit in nested vectors of pairs searched from the front, which preserves the
 * order of first appearance that a map would lose. The label table and the current controller are
 * held per execution context, not per controller object.
 */
#include "app/connection/node_controller.h"

#include "app/account/account_hooks.h"
#include "app/connection/node_selection.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/secure_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/service/api_client.h"

#include <QPointer>

#include <algorithm>

namespace kestro::connection {

namespace {

const core::ContextValue<MaskedNameTable> maskedNames{};
const core::ContextValue<QPointer<NodeController>> currentNodeController{};

account::UserModel* routerScreenUser() { return account::accountHooks().viewUserModel(); }

}  // namespace

NodeController::NodeController(VpnController* vpn, QObject* parent, ScreenUser screenUser)
    : QObject(parent),
      vpn_(vpn),
      screenUser_(screenUser ? std::move(screenUser) : routerScreenUser) {
    // Registered before the restore starts, so code reached from it already finds this controller
    // through current(). A controller made later in the same context takes the place over.
    currentNodeController.set(this);
    core::spawnGuarded(restoreNodeSelection(*this));
}

NodeController* NodeController::current() { return currentNodeController.get(); }

service::ApiClient* NodeController::apiClient() const {
    return core::services().find<service::ApiClient>();
}

account::UserModel* NodeController::screenUserModel() const { return screenUser_(); }

// The result points into the vector itself, so an appendNode that adds a type can leave it
// dangling; use it before the lists change.
const RegionNodes* regionsOf(const NodesByType& nodes, const QString& type) {
    for (const auto& [name, regions] : nodes) {
        if (name == type) return &regions;
    }
    return nullptr;
}

const std::vector<ServerNode>* nodesOf(const RegionNodes& regions, const QString& region) {
    for (const auto& [key, list] : regions) {
        if (key == region) return &list;
    }
    return nullptr;
}

void appendNode(NodesByType& nodes, const QString& type, const QString& region, ServerNode node) {
    auto typeIt = std::find_if(nodes.begin(), nodes.end(),
                               [&](const auto& entry) { return entry.first == type; });
    if (typeIt == nodes.end()) typeIt = nodes.emplace(nodes.end(), type, RegionNodes{});
    auto& regions = typeIt->second;
    auto regionIt = std::find_if(regions.begin(), regions.end(),
                                 [&](const auto& entry) { return entry.first == region; });
    if (regionIt == regions.end())
        regionIt = regions.emplace(regions.end(), region, std::vector<ServerNode>{});
    regionIt->second.push_back(std::move(node));
}

MaskedNameTable& maskedNameTable() { return maskedNames.ref(); }

// A key without an underscore is taken whole: "US_2" and "us" both give "us", and "TW_1" gives
// "cn".
QString regionCountry(const QString& regionKey) {
    QString code = regionKey.section(QLatin1Char('_'), 0, 0).toLower();
    if (code == QLatin1String("tw")) code = QStringLiteral("cn");
    return code;
}

// For {"us_1", "de_1", "us_2"} the countries are us = 1 and de = 2, so the labels are "1 - 1", "2
// - 1" and "1 - 2", with "us" and "de" themselves added as "1" and "2". The country is cut out
// here without regionCountry, so "tw" gets a number of its own. A key equal to its country code
// still uses up a position.
QMap<QString, QString> maskedRegionLabels(const QStringList& regionKeys) {
    QStringList countries;
    QHash<QString, int> positions;
    QMap<QString, QString> labels;
    for (const auto& key : regionKeys) {
        const QString country = key.section(QLatin1Char('_'), 0, 0).toLower();
        if (!countries.contains(country)) countries.push_back(country);
        const QString number = QString::number(countries.indexOf(country) + 1);
        labels.insert(country, number);
        const int position = ++positions[country];
        labels.insert(key, key.toLower() == country
                               ? number
                               : number + QStringLiteral(" - ") + QString::number(position));
    }
    return labels;
}

void updateMaskedLabels(const QString& type, const QStringList& regionKeys) {
    auto& table = maskedNameTable();
    table.insert(type, maskedRegionLabels(regionKeys));
    core::Json stored = core::Json::object();
    for (auto it = table.begin(); it != table.end(); ++it) {
        core::Json labels = core::Json::object();
        for (auto label = it->begin(); label != it->end(); ++label)
            labels[core::toStd(label.key())] = core::toStd(label.value());
        stored[core::toStd(it.key())] = labels;
    }
    // The text is a parameter, not a capture, because the coroutine copies its parameters into its
    // frame while the temporary lambda is gone before the write ends.
    core::spawnGuarded([](QString text) -> QCoro::Task<> {
        co_await core::secureStoreWrite(QStringLiteral("maskedNoded"), text);
    }(core::dumpJson(stored)));
}

bool regionMaskingEnabled() { return core::RemoteConfig::current().nodeRegionMasked; }

}  // namespace kestro::connection
