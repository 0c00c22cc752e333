#pragma once

class QWidget;

namespace kestro::core {

// Whether `page` still stands on a navigator (it may be covered by another page): the
// condition for touching a page's state after a wait.
[[nodiscard]] bool pageShown(const QWidget* page);
// Takes the route of `page` out of its navigator; nothing when it stands nowhere.
void closePage(QWidget* page);

}  // namespace kestro::core
