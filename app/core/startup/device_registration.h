#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kestro::service {
class ApiClient;
}

namespace kestro::core {

// "new" without a stored "version", "update" when the stored one is older; none otherwise.
[[nodiscard]] std::optional<QString> registrationType(const std::optional<QString>& storedVersion,
                                                      const QString& appVersion,
                                                      const QString& appBuildNumber);

// Tells the service that this device runs the app, and whether it is new or updated.
// Never throws; nothing is stored on failure.
QCoro::Task<> registerDevice(service::ApiClient& client);
// The same with the registry's client (nothing without one).
QCoro::Task<> registerDevice();

}  // namespace kestro::core
