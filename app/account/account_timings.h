#pragma once

#include <chrono>

namespace kestro::account {

// The account flow's pauses and display times; tests shorten them.
struct AccountTimings {
    // After a forced sign-out, before the navigation changes: the screens see the change.
    std::chrono::milliseconds forcedLogoutPause = std::chrono::milliseconds(50);
    // A page that asked for an account closes no sooner than this after the prompt opened.
    std::chrono::milliseconds promptCloseDelay = std::chrono::milliseconds(350);
    std::chrono::milliseconds expiryNotice = std::chrono::seconds(10);
    std::chrono::milliseconds signInErrorSnack = std::chrono::seconds(2);
    // A sign-out waits this long at most for the tunnel to go down (30 polls of 0.5 s).
    std::chrono::milliseconds disconnect = std::chrono::seconds(20);
    // A sign-out made while no server host was known looks this often whether one is now.
    std::chrono::milliseconds offlineSignOutRecheck = std::chrono::seconds(5);
    // The QR sign-in: the status poll's period, the scanner's hint after a camera start that
    // found no code, and how soon a code whose confirmation failed is read again.
    std::chrono::milliseconds qrPoll = std::chrono::seconds(3);
    std::chrono::milliseconds qrScanHint = std::chrono::seconds(8);
    std::chrono::milliseconds qrRescanPause = std::chrono::seconds(3);
};

// The timings of the calling thread's execution context.
[[nodiscard]] AccountTimings& accountTimings();

}  // namespace kestro::account
