#pragma once

#include <QString>

#include <optional>

namespace kestro::tunnel {

// The listening socket a service manager hands over when it starts the helper on demand:
// LISTEN_PID names this process and LISTEN_FDS counts the sockets from descriptor 3 on.
// The variables are removed either way, so nothing the helper starts takes them for its own.
class ActivatedSocket {
public:
    // Descriptor 3 when the service manager passed sockets to this process, checked to be a
    // listening local stream socket bound to `expectedPath`; empty when it passed none (the
    // helper was started directly and listens itself). `error` is set, and empty returned,
    // when a passed socket is unusable.
    static std::optional<int> take(const QString& expectedPath, QString* error);

    // The first descriptor of the protocol.
    static constexpr int kFirstDescriptor = 3;
};

}  // namespace kestro::tunnel
