/*
 * Checks hooks, which are std::function members that start with a fallback and can be assigned
 * later. Two sample structs feed a compile-time test of whether a struct's visitor names all its
 * hooks. The first one also runs at run time, where unset calls are recorded by name and a copy is
 * asked which hooks are set.
 */
#include "app/core/base/hook.h"

#include "app/core/base/execution_context.h"

#include <gtest/gtest.h>

namespace kestro::core {
namespace {

struct SampleHooks {
    std::function<int(int)> twice = unsetHook("SampleHooks.twice", [](int value) { return value; });
    std::function<void()> ping = unsetHook("SampleHooks.ping", [] {});

    template <typename Visit>
    static constexpr void forEachHook(Visit&& visit) {
        visit("twice", &SampleHooks::twice);
        visit("ping", &SampleHooks::ping);
    }
};

// Its visitor leaves out one of two hooks, so the negative static_assert below proves that
// listsEveryHook notices the gap.
struct ForgottenHook {
    std::function<void()> listed = unsetHook("ForgottenHook.listed", [] {});
    std::function<void()> forgotten = unsetHook("ForgottenHook.forgotten", [] {});

    template <typename Visit>
    static constexpr void forEachHook(Visit&& visit) {
        visit("listed", &ForgottenHook::listed);
    }
};

static_assert(listsEveryHook<SampleHooks>());
static_assert(!listsEveryHook<ForgottenHook>());

TEST(HookTest, AnUnsetHookAnswersWithItsFallbackAndLogsItsFirstCallOnly) {
    ExecutionContext context(QStringLiteral("hook-test"));
    ExecutionContext::Scope scope(context);
    SampleHooks hooks;
    EXPECT_EQ(hooks.twice(4), 4);
    EXPECT_EQ(hooks.twice(5), 5);
    hooks.ping();
    // The hook twice ran two times but is listed once, and the names stand in the order of their
    // first calls.
    EXPECT_EQ(unsetHookCalls(), (QStringList{"SampleHooks.twice", "SampleHooks.ping"}));
}

TEST(HookTest, StatesNameEveryHookAndTellSetFromUnset) {
    SampleHooks hooks;
    hooks.twice = [](int value) { return 2 * value; };
    const SampleHooks copied = hooks;  // a copy keeps what is set and what is not
    const auto states = hookStates(copied, QStringLiteral("SampleHooks"));
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].name, QStringLiteral("SampleHooks.twice"));
    EXPECT_TRUE(states[0].set);
    EXPECT_EQ(states[1].name, QStringLiteral("SampleHooks.ping"));
    EXPECT_FALSE(states[1].set);
    EXPECT_EQ(copied.twice(4), 8);

    // A std::function without a target counts as unset too, just like one that still holds its
    // fallback.
    std::function<void()> empty;
    EXPECT_FALSE(isHookSet(empty));
}

}  // namespace
}  // namespace kestro::core
