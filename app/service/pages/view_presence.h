#pragma once

class QWidget;

namespace kestro::core {
class Navigator;
}

namespace kestro::service {

// Whether `view` (or the page that holds it) still stands on a navigator: the condition for
// touching a view or showing a dialog for it after a wait.
[[nodiscard]] bool viewShown(const QWidget* view);
// The root navigator dialogs open on; null without a router.
[[nodiscard]] core::Navigator* dialogNavigator();

}  // namespace kestro::service
