/*
 * Acts on a closed dialog's answer, testing the variant's type before its text because toString()
 * would also convert values of other types.
 */
#include "app/connection/plan_or_share_route.h"

#include "app/core/routing/open_route.h"

namespace kestro::connection {

QCoro::Task<> openPlanOrShareRoute(std::optional<QVariant> result, QWidget* context) {
    if (!result || result->typeId() != QMetaType::QString ||
        result->toString() != kShareDialogResult) {
        co_return;
    }
    auto opening = core::openRoute(QStringLiteral("share"), context);
    co_await opening;
}

}  // namespace kestro::connection
