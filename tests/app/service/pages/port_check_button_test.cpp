#include "app/service/pages/port_check_button.h"

#include "app/core/base/execution_context.h"
#include "app/core/routing/app_router.h"
#include "app/ui_kit/dialog_overlay.h"
#include "tests/support/run_task.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

using namespace std::chrono_literals;

TEST(PortCheckButton, AViewThatIsNoLongerShownGetsNoDialog) {
    core::ExecutionContext context{QStringLiteral("port-check")};
    core::ExecutionContext::Scope scope{context};
    QWidget host;
    new core::AppRouter(&host, &host);
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
    auto* view = new PortCheckButton;  // on no page: as if the version page had closed
    EXPECT_EQ(view->text(), "Check Ports");
    ASSERT_TRUE(testing::runTask(probeLocalPorts(view, {{listener.serverPort()}, 300ms})));
    EXPECT_TRUE(host.findChildren<ui_kit::DialogOverlay*>().isEmpty());
    delete view;
}

}  // namespace
}  // namespace kestro::service
