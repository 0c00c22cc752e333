#pragma once

#include <QObject>

namespace kestro::engagement {

// The change-notifying bookmark model of the sites portal, shared by the screens.
class BookmarkStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

}  // namespace kestro::engagement
