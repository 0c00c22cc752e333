/*
 * Puts a question between a sign-out named by outside data and the router, and passes every other
 * name straight on to `openRoute`. The question is awaited, so the context widget can be gone when
 * the answer arrives; a QPointer tracks it across the wait.
 */
#include "app/engagement/outside_route.h"

#include "app/core/base/app_log.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/route_names.h"
#include "app/ui_kit/confirm_dialog.h"

#include <QPointer>

namespace kestro::engagement {

namespace {

const core::Logger outsideRouteLog("OutsideRoute");

}  // namespace

QCoro::Task<bool> askSignOutFromOutside(core::Navigator& navigator) {
    auto& texts = core::Translator::instance();
    ui_kit::ConfirmDialogOptions options;
    options.title = texts.translate(QStringLiteral("logout_confirm_title"));
    options.confirmLabel = texts.translate(QStringLiteral("logout"));
    options.cancelLabel = texts.translate(QStringLiteral("cancel"));
    auto asking = ui_kit::showConfirmDialog(navigator, std::move(options));
    const auto answer = co_await asking;
    // A dialog that ends without a value counts as a refusal.
    co_return answer.value_or(false);
}

QCoro::Task<> openOutsideRoute(QString name, QWidget* context, core::OpenRouteOptions options) {
    QPointer<QWidget> alive(context);
    if (core::normalizeRouteName(name) == QLatin1String("logout")) {
        auto* router = core::AppRouter::current();
        // A sign-out without a live context or a router to ask on is dropped, whereas other names
        // go on to `openRoute` even with a null context.
        if (!alive || !router || !router->contextWidget()) co_return;
        auto asking = askSignOutFromOutside(router->rootNavigator());
        const bool signOut = co_await asking;
        if (!signOut) {
            outsideRouteLog.debug(QStringLiteral("a sign-out named by a link was declined"));
            co_return;
        }
        if (!alive) co_return;
    }
    auto opening = core::openRoute(std::move(name), alive.data(), std::move(options));
    co_await opening;
}

}  // namespace kestro::engagement
