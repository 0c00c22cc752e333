#pragma once

#include <QCoroTask>

namespace kestro::core {
class Navigator;
}

namespace kestro::connection {

// The outcome of a network repair as an `AppDialog` on `navigator`; completes when it closes.
QCoro::Task<> repairResultDialog(core::Navigator& navigator, bool repaired);

}  // namespace kestro::connection
