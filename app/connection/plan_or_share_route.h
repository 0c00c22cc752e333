#pragma once

#include <QCoroTask>
#include <QVariant>
#include <QWidget>

#include <optional>

namespace kestro::connection {

inline const QString kShareDialogResult = QStringLiteral("share");

// The answer of a plan or share-and-earn dialog: the text "share" opens the rewards page
// from `context`; anything else does nothing.
QCoro::Task<> openPlanOrShareRoute(std::optional<QVariant> result, QWidget* context);

}  // namespace kestro::connection
