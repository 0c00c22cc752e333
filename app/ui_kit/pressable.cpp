/*
 * Gives a plain widget the behaviour of a button through an event filter and an accessible
 * interface. A `Pressable` is a child object of its widget, and `Pressable::of` finds it by that
 * parentage, so no registry is kept. Mouse, keyboard and assistive technology all end in `press`.
 * The accessibility factory is installed once for the process and tells pressable widgets from
 * others by that same lookup. `pressOnEnter` stands apart: it serves real buttons and triggers
 * their own click.
 */
#include "app/ui_kit/pressable.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <mutex>

namespace kestro::ui_kit {

namespace {

// The Enter key of the keypad carries the keypad modifier, so that one is let through; with any
// other modifier held the key is no press and goes on to the widget.
bool isPressKey(const QKeyEvent& event) {
    if (event.modifiers() & ~Qt::KeypadModifier) return false;
    switch (event.key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Select:
            return true;
        default:
            return false;
    }
}

// A button to assistive technologies, whose press action runs the widget's pressable.
class PressableAccessible : public QAccessibleWidget {
public:
    explicit PressableAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Button) {}

    QStringList actionNames() const override {
        QStringList names;
        // A disabled widget offers no press, in step with `press`, which would do nothing.
        if (widget()->isEnabled()) names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override {
        if (actionName != pressAction()) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        if (!widget()->isEnabled()) return;
        // At once, not later: a screen that rebuilds its rows (on a change of the user, say)
        // takes the pressed one with a deferred delete, which would drop a later press.
        if (Pressable* pressable = Pressable::of(widget())) pressable->press();
    }

    QStringList keyBindingsForAction(const QString& actionName) const override {
        if (actionName == pressAction()) return {QStringLiteral("Space")};
        return QAccessibleWidget::keyBindingsForAction(actionName);
    }
};

// An event filter owned by the button it serves, so nothing else has to keep or remove it.
class EnterPresses : public QObject {
public:
    explicit EnterPresses(QAbstractButton* button) : QObject(button) {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        // Any other key is left to the button, Space included, which it handles itself.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier)) {
            return QObject::eventFilter(watched, event);
        }
        auto* button = static_cast<QAbstractButton*>(watched);
        // `animateClick` shows the button down for a moment and clicks afterwards, not within this
        // event. Repeats of a held key are consumed without another click.
        if (!key->isAutoRepeat() && button->isEnabled()) button->animateClick();
        return true;
    }
};

// An interface made for the widget before it became pressable (by an accessibility event of its
// construction) is a plain widget's; it goes, so that the next query makes a button's.
void forgetPlainInterface(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    if (iface && !dynamic_cast<PressableAccessible*>(iface))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

// Qt offers its factories objects of many kinds; null lets the search go on to the next one.
QAccessibleInterface* pressableInterface(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && Pressable::of(widget)) return new PressableAccessible(widget);
    return nullptr;
}

}  // namespace

Pressable::Pressable(QWidget* widget, std::function<void()> onPress)
    : QObject(widget), widget_(widget), onPress_(std::move(onPress)) {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(pressableInterface); });
    // By default a plain widget takes no focus from Tab or a click, and without the focus no key
    // would reach the filter.
    widget_->setFocusPolicy(Qt::StrongFocus);
    widget_->setCursor(Qt::PointingHandCursor);
    widget_->installEventFilter(this);
    // Comes last because the query inside it uses the factory: this object is already the widget's
    // child, so an interface made now is a button's and is kept.
    forgetPlainInterface(widget_);
}

Pressable* Pressable::attach(QWidget* widget, std::function<void()> onPress) {
    return new Pressable(widget, std::move(onPress));
}

Pressable* Pressable::of(const QObject* object) {
    // Direct children only, so that the pressable of a nested widget is not taken for the outer
    // one's.
    return object ? object->findChild<Pressable*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void Pressable::press() {
    // Guards every way in, as callers need not check first; calling an empty action would throw.
    if (!widget_->isEnabled() || !onPress_) return;
    // A copy: the action may take the widget, and this with it.
    const std::function<void()> action = onPress_;
    action();
}

bool Pressable::eventFilter(QObject* watched, QEvent* event) {
    if (watched != widget_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The mouse stays grabbed from press to release, so a release can arrive from outside
            // the widget, and then counts as cancelled. In a widget of 100 by 40, (99, 39) presses
            // and (100, 39) does not.
            if (mouse->button() == Qt::LeftButton &&
                widget_->rect().contains(mouse->position().toPoint())) {
                press();
                return true;
            }
            break;
        }
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (isPressKey(*key)) {
                // Repeats of a held key do not press again but are still consumed, so nothing else
                // acts on them.
                if (!key->isAutoRepeat()) press();
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

void pressOnEnter(QAbstractButton* button) { new EnterPresses(button); }

}  // namespace kestro::ui_kit
