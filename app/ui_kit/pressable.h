#pragma once

#include <QObject>

#include <functional>

class QAbstractButton;
class QWidget;

namespace kestro::ui_kit {

// Makes a plain widget a control a person presses like a button: a left click released inside
// it, Space or Enter while it has the focus, and the accessibility press action all run the
// same action. Assistive technologies see a button named by the widget's accessible name.
class Pressable : public QObject {
    Q_OBJECT
public:
    // Attaches to `widget`, which owns the result; before the widget is first shown, so that
    // its accessible interface is made as a button's.
    static Pressable* attach(QWidget* widget, std::function<void()> onPress);
    // The pressable attached to `object`; null when there is none.
    [[nodiscard]] static Pressable* of(const QObject* object);

    // Runs the action, as a press does.
    void press();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Pressable(QWidget* widget, std::function<void()> onPress);

    QWidget* widget_;
    std::function<void()> onPress_;
};

// Lets Enter press `button` as Space does; a button outside a dialog ignores Enter otherwise.
void pressOnEnter(QAbstractButton* button);

}  // namespace kestro::ui_kit
