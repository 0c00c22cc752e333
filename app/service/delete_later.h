#pragma once

#include <QObject>

namespace kestro::service {

// Network objects resume their coroutine from inside their own signals: owners free them later.
struct DeleteLater {
    void operator()(QObject* object) const {
        if (object) object->deleteLater();
    }
};

}  // namespace kestro::service
