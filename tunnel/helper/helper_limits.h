#pragma once

#include <QtGlobal>

#include <chrono>

namespace kestro::tunnel {

// What one peer may make the daemon hold or wait for. The configuration may change them
// under "limits" (tests make them small).
struct HelperLimits {
    // "package_bytes": the largest installer package copied and checked.
    qint64 packageBytes = qint64(512) << 20;
    // "unread_reply_bytes": replies a peer may leave unread before it is dropped.
    qint64 unreadReplyBytes = qint64(1) << 20;
    // "frame_ms": how long a request frame may take to arrive whole once it has begun.
    std::chrono::milliseconds frame = std::chrono::seconds(10);
};

}  // namespace kestro::tunnel
