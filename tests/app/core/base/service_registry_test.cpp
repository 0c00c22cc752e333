/*
 * Exercises the per-context service registry with small stand-alone service types: instances, lazy
 * services, asynchronous factories and services that wait for others. A service counts as ready
 * once its factory has finished and, where one is given, its readiness signal has completed; then
 * its dependents are made. Failures travel the same way, to dependents and to whoever waits. The
 * waits run through runTask, which drives the event loop that the factories need.
 */
#include "app/core/base/service_registry.h"

#include "tests/support/run_task.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace kestro::core {
namespace {

using namespace std::chrono_literals;
using testing::runTask;

struct Store {
    int loads = 0;
    // The first test fires this by hand, which lets it hold the service in the state "made but not
    // ready".
    OneShotSignal loaded;
};
struct Controller {
    // Borrowed from the registry, which owns the Store.
    Store* store = nullptr;
};
struct Lazy {
    // Counts constructions for the whole process, not per registry, so a test resets it before
    // counting.
    static inline int made = 0;
    Lazy() { ++made; }
};
struct Broken {};

class ServiceRegistryTest : public ::testing::Test {
protected:
    ExecutionContext context{QStringLiteral("test")};
    ExecutionContext::Scope scope{context};
    // Must stay below scope: services() gives the registry of the current context, which is this
    // test's own only once the scope is entered.
    ServiceRegistry& registry = services();
};

TEST_F(ServiceRegistryTest, DependentServiceIsMadeOnlyAfterItsDependencySignalsReady) {
    registry.registerAsync<Store>(
        []() -> QCoro::Task<Result<std::unique_ptr<Store>>> {
            co_return std::make_unique<Store>();
        },
        {}, [](Store& store) -> QCoro::Task<Result<void>> {
            co_await store.loaded.wait();  // self-signalling: ready once its first load is in
            co_return Result<void>{};
        });
    registry.registerWithDependencies<Controller>(
        [this]() -> Result<std::unique_ptr<Controller>> {
            auto controller = std::make_unique<Controller>();
            // The lookup can rely on the Store being there because dependsOn<Store>() delays this
            // factory until the Store is ready.
            controller->store = registry.find<Store>();
            return controller;
        },
        dependsOn<Store>());

    // Gives the factory time to run. The Store can then be found although it is not ready, and the
    // Controller must not exist yet.
    testing::spinFor(10ms);
    ASSERT_NE(registry.find<Store>(), nullptr);
    EXPECT_EQ(registry.find<Controller>(), nullptr);
    EXPECT_FALSE(registry.isReadyNow<Store>());

    registry.find<Store>()->loaded.fire();
    auto all = runTask(registry.whenAllReady());
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->ok());
    ASSERT_NE(registry.find<Controller>(), nullptr);
    EXPECT_EQ(registry.find<Controller>()->store, registry.find<Store>());
}

TEST_F(ServiceRegistryTest, LazyServiceIsMadeOnFirstLookupOnly) {
    Lazy::made = 0;
    registry.registerLazy<Lazy>([] { return std::make_unique<Lazy>(); });
    EXPECT_TRUE(registry.isRegistered<Lazy>());
    EXPECT_EQ(Lazy::made, 0);
    auto* first = registry.find<Lazy>();
    EXPECT_EQ(registry.find<Lazy>(), first);
    EXPECT_EQ(Lazy::made, 1);
}

TEST_F(ServiceRegistryTest, ReplacementNeedsPermissionAndKeepsTheOldInstanceAlive) {
    EXPECT_TRUE(registry.registerInstance(std::make_unique<Store>()));
    Store* old = registry.find<Store>();
    EXPECT_FALSE(registry.registerInstance(std::make_unique<Store>()));
    EXPECT_EQ(registry.find<Store>(), old);

    registry.setAllowReassignment(true);
    EXPECT_TRUE(registry.registerInstance(std::make_unique<Store>()));
    EXPECT_NE(registry.find<Store>(), old);
    // Run with a memory checker, this write would also show a replaced instance that had been
    // freed.
    old->loads = 3;  // still a live object: screens may hold it
    EXPECT_EQ(old->loads, 3);
}

TEST_F(ServiceRegistryTest, AFailedFactoryFailsItsDependentsAndTheWholeWait) {
    registry.registerAsync<Broken>([]() -> QCoro::Task<Result<std::unique_ptr<Broken>>> {
        // The delay makes the failure arrive after the dependent is registered, so it has to be
        // passed on to a service already waiting.
        co_await sleepFor(1ms);
        co_return Error{QStringLiteral("io"), QStringLiteral("disk gone")};
    });
    registry.registerWithDependencies<Controller>(
        []() -> Result<std::unique_ptr<Controller>> { return std::make_unique<Controller>(); },
        dependsOn<Broken>());
    auto all = runTask(registry.whenAllReady());
    ASSERT_TRUE(all);
    ASSERT_FALSE(all->ok());
    EXPECT_EQ(all->error().message, QStringLiteral("disk gone"));
    EXPECT_EQ(registry.find<Controller>(), nullptr);

    // Every later waiter still sees the failure's message.
    auto again = runTask(registry.whenReady<Broken>());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->error().message, QStringLiteral("disk gone"));

    // Lazy is not registered in this test. Waiting for an unknown kind must end in an error, not
    // wait for a registration.
    auto missing = runTask(registry.whenReady<Lazy>());
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->ok());
}

// A factory or readiness signal that throws fails its kind like a failed factory: nobody
// waits for it for ever.
TEST_F(ServiceRegistryTest, AThrowingFactoryOrReadySignalFailsItsKind) {
    registry.registerAsync<Broken>([]() -> QCoro::Task<Result<std::unique_ptr<Broken>>> {
        co_await sleepFor(1ms);
        throw std::runtime_error("factory threw");
    });
    registry.registerAsync<Store>(
        []() -> QCoro::Task<Result<std::unique_ptr<Store>>> {
            co_return std::make_unique<Store>();
        },
        {},
        [](Store&) -> QCoro::Task<Result<void>> {
            throw std::runtime_error("signal threw");
            // Unreachable, but the co_return makes this lambda a coroutine. Without it the
            // exception would leave the call itself instead of ending up in the task.
            co_return Result<void>{};
        });
    registry.registerWithDependencies<Controller>(
        []() -> Result<std::unique_ptr<Controller>> { throw std::runtime_error("plain threw"); },
        {});

    // Kinds are given as run-time values here so that one loop can cover a throw after a
    // suspension, one in the readiness signal and one in a plain factory.
    const std::pair<ServiceKind, const char*> cases[] = {
        {ServiceKind(typeid(Broken)), "factory threw"},
        {ServiceKind(typeid(Store)), "signal threw"},
        {ServiceKind(typeid(Controller)), "plain threw"},
    };
    for (const auto& [kind, message] : cases) {
        SCOPED_TRACE(message);
        const auto ready = runTask(registry.whenReady(kind));
        ASSERT_TRUE(ready) << "the wait hung";
        ASSERT_FALSE(ready->ok());
        EXPECT_TRUE(ready->error().message.contains(QString::fromLatin1(message)))
            << ready->error().message.toStdString();
    }
    const auto all = runTask(registry.whenAllReady());
    ASSERT_TRUE(all) << "the wait hung";
    EXPECT_FALSE(all->ok());
}

TEST_F(ServiceRegistryTest, EachExecutionContextHasItsOwnRegistry) {
    registry.registerInstance(std::make_unique<Store>());
    ExecutionContext background(QStringLiteral("background"));
    {
        ExecutionContext::Scope inBackground(background);
        // The Store registered in the fixture's context must not be visible here; after the block
        // services() gives the fixture's registry again.
        EXPECT_EQ(services().find<Store>(), nullptr);
    }
    EXPECT_NE(services().find<Store>(), nullptr);
}

}  // namespace
}  // namespace kestro::core
