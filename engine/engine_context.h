#pragma once

#include <QStringList>

namespace kestro::engine {

class EngineView;
class Messenger;
class PluginRegistry;

// What the engine hands the application's entry. Everything here belongs to the host and
// outlives the application's use of it.
struct EngineContext {
    QStringList arguments;  // the program's command line without the program name
    Messenger* messenger = nullptr;
    EngineView* view = nullptr;
    const PluginRegistry* plugins = nullptr;
};

// The one exported entry of the application library, resolved by the host by this name.
inline constexpr char kAppEntrySymbol[] = "kestro_app_main";
using AppEntry = void (*)(EngineContext*);

// The two channels of the system's own.
inline constexpr char kVpnChannel[] = "com.quorvane.app/vpn";
inline constexpr char kUpdateChannel[] = "com.quorvane.app/inAppUpdate";

}  // namespace kestro::engine
