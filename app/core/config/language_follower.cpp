/*
 * Runs a callback at once and again on each language change of a widget, through an event filter
 * that is the widget's child and dies with it.
 */
#include "app/core/config/language_follower.h"

#include <QEvent>
#include <QWidget>

namespace kestro::core {

namespace {

class LanguageChangeFilter : public QObject {
public:
    LanguageChangeFilter(QWidget* widget, std::function<void()> apply)
        : QObject(widget), apply_(std::move(apply)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::LanguageChange) apply_();
        // The widget still handles the event itself.
        return false;
    }

private:
    std::function<void()> apply_;
};

}  // namespace

void followLanguage(QWidget* widget, std::function<void()> apply) {
    if (!widget || !apply) return;
    // Must come before the move below.
    apply();
    new LanguageChangeFilter(widget, std::move(apply));
}

}  // namespace kestro::core
