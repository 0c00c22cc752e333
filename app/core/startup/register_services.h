#pragma once

#include <QCoroTask>

namespace kestro::core {

// Fills the execution context's service registry in its fixed order and completes once
// every asynchronous and dependent registration is ready. Moves the start-up stage from
// 2.0 to 9.0. Throws AppError when a registration fails.
QCoro::Task<> registerServices();

}  // namespace kestro::core
