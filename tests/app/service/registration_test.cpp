/*
 * Runs the service registration twice in one execution context, over temporary data directories,
 * and shows that the repeat run leaves a ready ApiClient in the registry that is a different
 * object.
 */
#include "app/core/base/service_registry.h"
#include "app/core/startup/register_services.h"
#include "app/service/api_client.h"
#include "tests/support/data_directories.h"
#include "tests/support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

TEST(ApiClientRegistration, RegisteredAsAnInstanceAndReplacedOnASecondRun) {
    QTemporaryDir directory;
    testing::ScopedDataDirectories folders{directory.path()};
    core::ExecutionContext context{QStringLiteral("registration")};
    core::ExecutionContext::Scope scope{context};

    ASSERT_TRUE(testing::runTask(core::registerServices()));
    ApiClient* first = core::services().find<ApiClient>();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(core::services().isReadyNow<ApiClient>());
    EXPECT_TRUE(first->extraRequestParams().isEmpty());

    // From here on `first` is compared by address and not dereferenced, since the second run may
    // have ended the object it points to.
    ASSERT_TRUE(testing::runTask(core::registerServices()));
    ApiClient* second = core::services().find<ApiClient>();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
}

}  // namespace
}  // namespace kestro::service
