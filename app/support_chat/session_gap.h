#pragma once

#include <QtGlobal>

namespace kestro::support_chat {

// Sessions not loaded between two loaded ones, counted at the later loaded session.
struct SessionGap {
    int count = 0;
    qint64 firstSessionId = 0;

    friend bool operator==(const SessionGap&, const SessionGap&) = default;
};

}  // namespace kestro::support_chat
