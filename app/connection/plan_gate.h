#pragma once

#include "app/core/base/hook.h"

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
        showShareAndEarnDialog = core::unsetHook(
            "PlanGateHooks.showShareAndEarnDialog",
            [](QWidget*, QWidget* icon, QColor, QString, QString)
                -> QCoro::Task<std::optional<QVariant>> {
                delete icon;
                co_return std::nullopt;
            });

    // Every hook by name, for the wiring check.
    template <typename Visit>
    static constexpr void forEachHook(Visit&& visit) {
        visit("showShareAndEarnDialog", &PlanGateHooks::showShareAndEarnDialog);
    }
};
static_assert(core::listsEveryHook<PlanGateHooks>());
[[nodiscard]] PlanGateHooks& planGateHooks();

// Whether the user of `context` may choose a region of `nodeType`; unless `silent`, a refusal
// shows why, offering share-and-earn.
bool passesPlanGate(NodeController& nodes, const QString& nodeType, QWidget* context, bool silent,
                    account::UserModel* user);

}  // namespace kestro::connection
