#pragma once

#include "app/core/base/json.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kestro::testservice {

class TestService;

// The deterministic world that the run command, the gallery and the end-to-end tests share:
// accounts with plans and points, nodes in every region type with their probes, a chat with an
// answering agent, ads, tours, messages, top sites and the configuration. Each area is one data
// file in testservice/world/, compiled into the service.
class TestWorld {
public:
    // The areas, in the order they are applied.
    [[nodiscard]] static QStringList areas();
    // The data file of `area` parsed; an empty object (with `error`) when it is missing or
    // malformed.
    [[nodiscard]] static core::Json area(const QString& name, QString* error = nullptr);
    // Puts every area into `service`'s stores; false (with `error`) when a data file is unusable.
    [[nodiscard]] static bool apply(TestService& service, QString* error = nullptr);
    // What changes an area's data before it reaches the stores (tests that need a world
    // slightly unlike the shared one).
    using AreaEdit = std::function<void(const QString& area, core::Json& data)>;
    // The same with each area's data changed by `edit` first.
    [[nodiscard]] static bool apply(TestService& service, const AreaEdit& edit,
                                    QString* error = nullptr);
};

}  // namespace kestro::testservice
