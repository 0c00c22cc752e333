#include "app/core/routing/app_router.h"

#include "app/core/base/execution_context.h"
#include "app/core/routing/page_stack.h"

namespace kestro::core {

namespace {
const ContextValue<QPointer<AppRouter>> currentRouter;
}  // namespace

AppRouter::AppRouter(QWidget* host, QObject* parent)
    : QObject(parent), root_(new PageStack(host, this)) {
    currentRouter.set(this);
}

AppRouter::~AppRouter() = default;

Navigator& AppRouter::rootNavigator() { return *root_; }

AppRouter* AppRouter::current() { return currentRouter.get().data(); }

}  // namespace kestro::core
