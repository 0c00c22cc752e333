#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

namespace kestro::service {
class ApiClient;
}

namespace kestro::connection {

class NodeController;

using OptionalNodeLimit = std::optional<std::chrono::milliseconds>;

// The server's node objects for the user; while no API host answers, the stored list.
// Throws ApiException (or a plain one with the server's "reason") on failure.
QCoro::Task<core::Json> fetchNodes(service::ApiClient& client, OptionalNodeLimit limit,
                                   QString token, QString userType);

// Loads the node list when it is due (or `force`), regroups it, revalidates the selection and
// refreshes the region names and facts. Never throws.
QCoro::Task<> refreshNodeList(NodeController& nodes, bool testSelected = false, bool force = false,
                              OptionalNodeLimit limit = std::nullopt);

// Marks the countries of newly listed regions whose flag image the bundle lacks, so their
// rows show the brand's flag instead.
void recordFailedFlags(NodeController& nodes, const QSet<QString>& addedKeys);

// The country code the node list is asked for.
[[nodiscard]] QString nodeListCountryCode(const QString& userType);

}  // namespace kestro::connection
