/*
 * Puts a real VpnController on an in-process messenger whose host side is scripted by the test.
 * Calls from the controller reach the host handler, which records them and looks up an answer by
 * method name; callApp() sends in the opposite direction and waits for the result. SetUp()
 * registers analytics and the preference store before it builds the controller. The recorded calls
 * and the shared analytics log are what tests inspect afterwards.
 */
#pragma once

#include "app/connection/vpn_controller.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/platform/preferences_file.h"
#include "engine/engine_context.h"
#include "engine/messenger.h"
#include "engine/method_reply.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace kestro::connection::testing {

using kestro::testing::runTask;
using kestro::testing::spinUntil;

// The host side of the VPN channel: records every call and answers through `answer`
// (null by default). Replies that `answer` keeps are never sent: the host hangs.
struct FakeVpnHost {
    using Answer = std::function<void(const engine::MethodCall&, const engine::MethodReply&)>;

    // The handler captures this, so the host must stay where it was built: a copy's messenger
    // would not get a handler of its own.
    FakeVpnHost() {
        messenger.setHandler(engine::Side::Host, QString::fromLatin1(engine::kVpnChannel),
                             [this](const engine::MethodCall& call, const engine::MethodReply& reply) {
                                 // Recorded before the answer runs, so count() and callsOf() also
                                 // include calls that fail or hang.
                                 calls.push_back(call);
                                 if (answers.contains(call.method)) {
                                     // value() returns a copy of the function, so an answer may
                                     // replace itself through on() while it is still running.
                                     answers.value(call.method)(call, reply);
                                 } else {
                                     reply.success();
                                 }
                             });
    }

    // A second answer for the same method replaces the first, which lets a test change the host's
    // behaviour halfway through.
    void on(const QString& method, Answer answer) { answers.insert(method, std::move(answer)); }
    void reply(const QString& method, QVariant value) {
        on(method, [value](const engine::MethodCall&, const engine::MethodReply& r) { r.success(value); });
    }
    void fail(const QString& method, QString code, QString message = {}) {
        on(method, [code, message](const engine::MethodCall&, const engine::MethodReply& r) {
            r.error(code, message);
        });
    }
    void hang(const QString& method) {
        on(method, [this](const engine::MethodCall&, const engine::MethodReply& r) { held.push_back(r); });
    }

    [[nodiscard]] int count(const QString& method) const {
        int n = 0;
        for (const auto& call : calls) n += call.method == method ? 1 : 0;
        return n;
    }
    [[nodiscard]] std::vector<engine::MethodCall> callsOf(const QString& method) const {
        std::vector<engine::MethodCall> found;
        for (const auto& call : calls) {
            if (call.method == method) found.push_back(call);
        }
        return found;
    }

    // A call from the host program to the application side.
    engine::MethodResult callApp(const QString& method) {
        // Shared with the callback, so a result that arrives after the wait was given up still has
        // a valid place to be written.
        auto completion = std::make_shared<std::optional<engine::MethodResult>>();
        messenger.send(engine::Side::Host, QString::fromLatin1(engine::kVpnChannel),
                       engine::MethodCall{method, {}},
                       [completion](engine::MethodResult result) { *completion = std::move(result); },
                       nullptr);
        // A missing result becomes an ordinary failed one, so a caller sees "no answer" instead of
        // reading an empty optional.
        if (!spinUntil([&] { return completion->has_value(); }))
            return engine::MethodResult::failed(QStringLiteral("no answer"));
        return **completion;
    }

    engine::Messenger messenger;
    std::vector<engine::MethodCall> calls;
    QHash<QString, Answer> answers;
    std::vector<engine::MethodReply> held;
};

// Short limits: only a hang waits for them.
inline VpnLimits shortLimits() {
    // Fields not set below keep the values VpnLimits gives them.
    VpnLimits limits;
    limits.channelCall = std::chrono::seconds(2);
    limits.accessCall = std::chrono::seconds(2);
    limits.nativeInitStep = std::chrono::seconds(2);
    limits.propertyFetch = std::chrono::milliseconds(300);
    limits.tunnelVersion = std::chrono::milliseconds(300);
    limits.statusPollInterval = std::chrono::milliseconds(1);
    return limits;
}

// A context of its own with recorded analytics and a preference file, the helper back-end,
// and a controller on the fake host.
class VpnTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The back-end writes into the log object that analyticsLog also owns, so tests can read
        // it although the service belongs to the registry.
        core::services().registerInstance(std::make_unique<core::AnalyticsService>(
            std::make_unique<core::RecordingAnalyticsBackend>(analyticsLog)));
        const QString path = directory.filePath(QStringLiteral("preferences.json"));
        auto store = runTask(core::PreferenceStore::create(
            [path] { return platform::JsonPreferencesFile::open(path); }));
        // The first check covers a task that gave no result, the second an empty store pointer. On
        // failure SetUp() returns early and the test body is skipped, so no test runs with a null
        // controller.
        ASSERT_TRUE(store && *store);
        // Must be read before the move below, which empties the pointer. The registry owns the
        // store from then on, and preferences only borrows it.
        preferences = store->get();
        core::services().registerInstance(std::move(*store));
        setPacketTunnelAvailable(false);
        controller = std::make_unique<VpnController>(nullptr, &host.messenger, shortLimits());
    }

    [[nodiscard]] core::AnalyticsService& analytics() {
        return *core::services().find<core::AnalyticsService>();
    }

    // Every default-parameter publication of `key`, in order.
    [[nodiscard]] std::vector<core::Json> published(const char* key) const {
        // A key whose value is null still counts as published: {a: 1}, {b: 2}, {a: null} give 1
        // and null for "a". The contains() check also keeps the const lookup from asking for a
        // missing key.
        std::vector<core::Json> values;
        for (const auto& defaults : analyticsLog->defaults) {
            if (defaults.contains(key)) values.push_back(defaults[key]);
        }
        return values;
    }

    [[nodiscard]] int eventCount(const QString& name) const {
        int n = 0;
        for (const auto& event : analyticsLog->events) n += event.name == name ? 1 : 0;
        return n;
    }

    // Declaration order matters, as members are destroyed in reverse: the controller goes before
    // the host whose messenger it points to, the scope before its context, and the directory last.
    QTemporaryDir directory;
    core::ExecutionContext context{QStringLiteral("vpn-test")};
    core::ExecutionContext::Scope scope{context};
    std::shared_ptr<core::RecordingAnalyticsBackend::Log> analyticsLog =
        std::make_shared<core::RecordingAnalyticsBackend::Log>();
    core::PreferenceStore* preferences = nullptr;
    FakeVpnHost host;
    std::unique_ptr<VpnController> controller;
};

}  // namespace kestro::connection::testing
