#pragma once

namespace kestro::ui_kit {

// Stores whether the country follows detection: nothing when it already does as asked; else
// the choice is saved, "country_manual" leaves the analytics defaults and the log attributes,
// and the screens rebuild.
void clearManualCountry(bool automatic);

}  // namespace kestro::ui_kit
