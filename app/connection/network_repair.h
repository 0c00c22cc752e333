#pragma once

#include <QCoroTask>

namespace kestro::connection {

// Disconnects, repairs the network and tells the user how it went; true when the network
// works again.
QCoro::Task<bool> repairNetwork();

}  // namespace kestro::connection
