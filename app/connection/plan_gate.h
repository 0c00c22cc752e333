#pragma once

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;

namespace kestro::account {
class UserModel;
}

namespace kestro::connection {

class NodeController;

// The title colour of the plan-gate dialogs.
inline constexpr QRgb kPlanGateTitleColor = 0xFFFBC02D;

// The share-and-earn dialog of the membership pages (context, icon, title colour, title,
// message): closes with "share" from its extra button. Set by the composition root.
struct PlanGateHooks {
    std::function<QCoro::Task<std::optional<QVariant>>(
        QWidget* context, QWidget* icon, QColor titleColor, QString title, QString message)>
        showShareAndEarnDialog;
};
[[nodiscard]] PlanGateHooks& planGateHooks();

// Whether the user of `context` may choose a region of `nodeType`; unless `silent`, a refusal
// shows why, offering share-and-earn.
bool passesPlanGate(NodeController& nodes, const QString& nodeType, QWidget* context, bool silent,
                    account::UserModel* user);

// The result "share" of a plan dialog opens the route "share"; anything else does nothing.
QCoro::Task<> openShareRouteOnResult(std::optional<QVariant> result, QWidget* context);

}  // namespace kestro::connection
