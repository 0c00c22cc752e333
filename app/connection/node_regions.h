#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <chrono>
#include <optional>

namespace kestro::service {
class ApiClient;
}

namespace kestro::connection {

class NodeController;

// Region key -> display name in `language`; while no API host answers, the stored names.
QCoro::Task<QMap<QString, QString>> fetchNodeRegions(
    service::ApiClient& client, QString language, std::optional<std::chrono::milliseconds> limit);
// Loads the region names of `language` when due and keeps the stored names of both languages
// complete; only the outermost call (no `preloaded`) stores them. Never throws.
QCoro::Task<> refreshRegionNames(NodeController& nodes,
                                 std::optional<core::Json> preloaded = std::nullopt,
                                 QString language = {}, bool force = false,
                                 std::optional<std::chrono::milliseconds> limit = std::nullopt);

// Region key -> facts ("weight", ...); while no API host answers, the stored facts.
QCoro::Task<core::Json> fetchRegionData(service::ApiClient& client);
// Loads the region facts when due and keeps the weights. Never throws.
QCoro::Task<> refreshRegionData(NodeController& nodes);

}  // namespace kestro::connection
