#pragma once

#include <QMargins>
#include <QString>

#include <optional>

class QLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace kestro::ui_kit {

class AppPage;

struct ScrollingPageLook {
    QString title;               // the top bar's title
    QMargins padding;            // around the column
    std::optional<int> spacing;  // between the column's rows; none: the style's
    QString scrollName;          // the scroll area's object name; empty: none
};

// The frame of the list pages: a titled `AppPage` filling `owner`, whose body is a transparent
// scroll area over one column.
struct ScrollingPage {
    AppPage* page = nullptr;
    QScrollArea* scroll = nullptr;
    QWidget* content = nullptr;  // the column's widget
    QVBoxLayout* column = nullptr;
};
ScrollingPage buildScrollingPage(QWidget* owner, const ScrollingPageLook& look);

// Takes every item out of `layout`; their widgets go later, since a signal of one of them may
// have asked for the rebuild.
void clearLayout(QLayout* layout);

}  // namespace kestro::ui_kit
