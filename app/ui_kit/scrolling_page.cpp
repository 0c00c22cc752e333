/*
 * Builds a page from the inside out, a column in a scroll area in an `AppPage`, and returns its
 * layers for the caller to fill.
 */
#include "app/ui_kit/scrolling_page.h"

#include "app/ui_kit/app_page.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace kestro::ui_kit {

ScrollingPage buildScrollingPage(QWidget* owner, const ScrollingPageLook& look) {
    ScrollingPage built;
    built.scroll = new QScrollArea;
    if (!look.scrollName.isEmpty()) built.scroll->setObjectName(look.scrollName);
    built.scroll->setFrameShape(QFrame::NoFrame);
    built.scroll->setWidgetResizable(true);
    built.scroll->viewport()->setAutoFillBackground(false);
    built.content = new QWidget;
    built.content->setAutoFillBackground(false);
    built.column = new QVBoxLayout(built.content);
    built.column->setContentsMargins(look.padding);
    if (look.spacing) built.column->setSpacing(*look.spacing);
    // Set once the content has its layout, as Qt requires of a scroll area's widget.
    built.scroll->setWidget(built.content);
    AppPageOptions options;
    options.titleText = look.title;
    built.page = new AppPage(built.scroll, std::move(options), owner);
    // `owner` must have no layout yet, since Qt refuses a second one.
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(built.page);
    return built;
}

void clearLayout(QLayout* layout) {
    if (!layout) return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        // `takeAt` passes the item to the caller; deleting it does not delete the widget, which
        // waits for the event loop.
        delete item;
    }
}

}  // namespace kestro::ui_kit
