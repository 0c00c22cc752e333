#pragma once

namespace kestro::ui_kit {

// Scroll areas to assistive technologies: a container of the viewport and of the scroll bars
// and corner that exist. A screen reader counts a screen's parts and then asks for each by
// its place; a scroll bar that comes or goes between the two (a page that is still being
// laid out) makes a later place one that is no longer there, which the toolkit's own
// interface reads past the end of its list for. This one answers such a place with nothing.
// Installed once, before the first screen is shown; later calls do nothing.
void installScrollAreaAccessibility();

}  // namespace kestro::ui_kit
