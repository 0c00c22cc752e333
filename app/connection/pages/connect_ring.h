#pragma once

#include "app/ui_kit/spinning_ring.h"

namespace kestro::connection {

// The dashed ring round the home screen's connection image: 140 points with a 10-point
// stroke in the dark theme, 134 with 6 in the light one; it turns once every 3 s while the
// tunnel changes state, the other way while it goes down.
class ConnectRing : public ui_kit::SpinningRing {
    Q_OBJECT
public:
    struct Look {
        QColor color;
        int dashCount = 12;
        bool spinning = false;
        bool reverse = false;
    };

    ConnectRing(bool darkTheme, Look look, QWidget* child, QWidget* parent = nullptr);

    // Same spinning and direction: the ring keeps turning; a stop freezes it where it is.
    void setLook(const Look& look);

    [[nodiscard]] static int sizeFor(bool darkTheme) { return darkTheme ? 140 : 134; }
    [[nodiscard]] static double strokeWidthFor(bool darkTheme) { return darkTheme ? 10 : 6; }
};

}  // namespace kestro::connection
