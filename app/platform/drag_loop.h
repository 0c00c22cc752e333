#pragma once

#include <Qt>

class QDrag;

namespace kestro::platform {

// The desktop's drag-and-drop: carries a started drag over the windows until it is dropped
// or let go.
class DragLoop {
public:
    virtual ~DragLoop() = default;
    // Runs the drag to its end; the action the drop target took, or no action when nothing
    // took the drop.
    virtual Qt::DropAction run(QDrag& drag, Qt::DropActions actions) = 0;
};

// The loop of the windowing system, through QDrag::exec.
class DesktopDragLoop : public DragLoop {
public:
    Qt::DropAction run(QDrag& drag, Qt::DropActions actions) override;
};

// The loop registered with the services, or the desktop's.
[[nodiscard]] DragLoop& dragLoop();

}  // namespace kestro::platform
