#pragma once

#include <QCoroTask>

namespace kestro::core {

// Moves the installation to the channel and source the remote configuration names, once it
// is old enough: silently, or after the user agreed.
QCoro::Task<> resetChannelAndSource();

}  // namespace kestro::core
