#pragma once

#include <QRgb>

namespace kestro::account {

// The red of the account screens' failure titles and error snack bars.
inline constexpr QRgb kAccountErrorRed = 0xFFF44336;

}  // namespace kestro::account
