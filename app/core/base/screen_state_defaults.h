#pragma once

#include <QString>

#include <span>
#include <utility>

namespace kestro::core {

// What a screen's state object holds the moment it is made, before its own start logic, and
// what its disposal does beyond releasing its controllers and cancelling its timers. A screen
// without a row starts with cleared values only.
struct ScreenStateDefaults {
    const char* screen;
    int textControllers = 0;
    int focusNodes = 0;
    int flagsTrue = 0;
    int flagsFalse = 0;
    int counters = 0;  // integer counters starting at 0
    // Named start values, as text: handles from the registry, start texts, start numbers.
    std::span<const std::pair<const char*, const char*>> values;
    const char* onDisposal = "";
};

// Every row, in the order the screens are listed.
[[nodiscard]] std::span<const ScreenStateDefaults> screenStateDefaults();
// The row of `screen`; null when it has none.
[[nodiscard]] const ScreenStateDefaults* screenStateDefaultsOf(const QString& screen);
// A named start value of a row; empty when the row does not name it.
[[nodiscard]] QString screenStartValue(const QString& screen, const char* name);

}  // namespace kestro::core
