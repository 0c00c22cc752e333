#pragma once

#include <QString>

class QKeyEvent;

namespace kestro::ui_kit {

// "0 B", "1023 B", "2 KB": the unit is chosen before the value is rounded.
[[nodiscard]] QString formatByteSize(double bytes);
// A first key-down of Select, Enter or the keypad's Enter.
[[nodiscard]] bool isEnterKeyDown(const QKeyEvent& event);

}  // namespace kestro::ui_kit
