#pragma once

class QWidget;

namespace kestro::core {

// Whether `page` still stands on a navigator (it may be covered by another page): the
// condition for touching a page's state after a wait.
[[nodiscard]] bool pageShown(const QWidget* page);
// Takes the route of `page` out of its navigator; nothing when it stands nowhere.
void closePage(QWidget* page);
// The page's Back: closes the page that holds `widget` (the nearest ancestor, or `widget`
// itself, standing on a navigator) in the navigator that holds it. False when there is no
// such page, or it is the first route of its navigator, which nothing would replace.
bool closeEnclosingPage(QWidget* widget);
// Whether the page that holds `widget` is the first route of its navigator.
[[nodiscard]] bool enclosingPageStandsFirst(const QWidget* widget);

}  // namespace kestro::core
