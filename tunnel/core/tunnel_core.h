#pragma once

// The tunnel core's C interface. Returned texts are owned by the library and stay valid
// for the life of the process; callers copy them and never free them.
extern "C" {
void TunnelInit(const char* deviceApp, const char* deviceName, const char* deviceBrand,
                const char* deviceModel, const char* deviceOsVersion);
// Null for a key the core does not know.
const char* TunnelProperty(const char* key);
const char* TunnelVersion();
}
