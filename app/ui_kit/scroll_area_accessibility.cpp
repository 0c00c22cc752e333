#include "app/ui_kit/scroll_area_accessibility.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsView>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <mutex>

namespace kestro::ui_kit {

namespace {

// The children are the widget's own child widgets (viewport, scroll bar holders, corner),
// each looked up by its place with the bounds checked; those hidden show as hidden.
class ScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area)
        : QAccessibleWidget(area, QAccessible::Client) {}
};

// The scroll areas the toolkit gives no interface of their own (text fields, item views,
// graphics views and MDI areas have theirs).
bool plainScrollArea(QObject* object) {
    return qobject_cast<QAbstractScrollArea*>(object) && !qobject_cast<QAbstractItemView*>(object) &&
           !qobject_cast<QTextEdit*>(object) && !qobject_cast<QPlainTextEdit*>(object) &&
           !qobject_cast<QGraphicsView*>(object) && !qobject_cast<QMdiArea*>(object);
}

QAccessibleInterface* scrollAreaInterface(const QString&, QObject* object) {
    if (!plainScrollArea(object)) return nullptr;
    return new ScrollAreaAccessible(static_cast<QAbstractScrollArea*>(object));
}

}  // namespace

void installScrollAreaAccessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(scrollAreaInterface); });
}

}  // namespace kestro::ui_kit
