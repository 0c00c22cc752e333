#pragma once

namespace kestro::connection {
class HomePage;
}

namespace kestro::core {

// Once after the home screen's first frame: the expiry notice, the home notice, the channel
// and source reset while either is not stored yet, and the automatic update check.
void runHomeStartChecks(connection::HomePage* home);

}  // namespace kestro::core
