#pragma once

#include "engine/async_completion.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>

namespace kestro::core {

// One entry of a navigator's stack: a page, or a dialog drawn over the page below it.
// Its result (none when it was closed without one) arrives once, when it leaves the stack.
class Route : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        Page,     // covers what lies below
        Overlay,  // drawn over the route below, which stays visible
    };

    Route(QWidget* widget, Kind kind, QObject* parent = nullptr);

    [[nodiscard]] QWidget* widget() const { return widget_; }
    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] bool isActive() const { return !result_.isDone(); }

    // Awaited by whoever pushed the route.
    [[nodiscard]] engine::AsyncCompletion<std::optional<QVariant>> result() const {
        return result_;
    }

    // Called by the navigator when the route leaves its stack.
    void finish(std::optional<QVariant> value);

signals:
    void finished();

private:
    QPointer<QWidget> widget_;
    Kind kind_;
    engine::AsyncCompletion<std::optional<QVariant>> result_;
};

}  // namespace kestro::core
