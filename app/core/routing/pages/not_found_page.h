#pragma once

#include "app/ui_kit/app_page.h"

namespace kestro::core {

// Shown for a location no route matches and for a route whose screen cannot be built; its
// button returns to "/".
class NotFoundPage : public ui_kit::AppPage {
    Q_OBJECT
public:
    explicit NotFoundPage(QWidget* parent = nullptr);
};

// Makes this page the router's screen for a location no route matches.
void registerNotFoundPage();

}  // namespace kestro::core
