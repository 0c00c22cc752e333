#include "app/core/startup/app_root.h"

#include <QVBoxLayout>

namespace kestro::core {

AppRoot::AppRoot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appRoot"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

}  // namespace kestro::core
