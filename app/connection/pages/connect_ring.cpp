/*
 * Translates a theme and a `Look` into the settings of the spinning ring it derives from. The
 * theme is used only at construction, for size and stroke; `setLook` changes the rest later.
 */
#include "app/connection/pages/connect_ring.h"

namespace kestro::connection {

namespace {

// A free function, since the base class needs its complete options before the constructor's body
// runs.
ui_kit::SpinningRingOptions connectRingOptions(bool darkTheme, const ConnectRing::Look& look) {
    ui_kit::SpinningRingOptions options;
    options.color = look.color;
    options.size = ConnectRing::sizeFor(darkTheme);
    options.strokeWidth = ConnectRing::strokeWidthFor(darkTheme);
    options.dashCount = look.dashCount;
    options.spinning = look.spinning;
    options.reverse = look.reverse;
    return options;
}

}  // namespace

ConnectRing::ConnectRing(bool darkTheme, Look look, QWidget* child, QWidget* parent)
    : ui_kit::SpinningRing(connectRingOptions(darkTheme, look), child, parent) {
    setObjectName(QStringLiteral("connectRing"));
}

void ConnectRing::setLook(const Look& look) {
    setColor(look.color);
    setDashCount(look.dashCount);
    // The direction first, so that a ring starting to turn starts the right way.
    setReverse(look.reverse);
    setSpinning(look.spinning);
}

}  // namespace kestro::connection
