#include "app/core/startup/device_registration.h"

namespace kestro::core {

std::optional<QString> registrationType(const std::optional<QString>&, const QString&,
                                        const QString&) {
    return std::nullopt;
}

QCoro::Task<> registerDevice(service::ApiClient&) {
    co_return;
}

QCoro::Task<> registerDevice() {
    co_return;
}

}  // namespace kestro::core
