/*
 * Completes a route's result and emits `finished` only when `complete` reports true.
 */
#include "app/core/routing/route.h"

namespace kestro::core {

Route::Route(QWidget* widget, Kind kind, QObject* parent)
    : QObject(parent), widget_(widget), kind_(kind) {}

void Route::finish(std::optional<QVariant> value) {
    if (result_.complete(std::move(value))) emit finished();
}

}  // namespace kestro::core
