#pragma once

namespace kestro::core {

// The QR sign-in: the login page's QR tab and the two QR screens.
void installQrSignInHooks();

}  // namespace kestro::core
