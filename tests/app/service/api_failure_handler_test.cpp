/*
 * Runs single API failures through handleApiFailure with hooks that write down their own calls,
 * and compares the written sequence with the expected one. A Recorder builds the hooks, each table
 * row then adjusts flags on them, and the handler is called with the row's message. A row
 * therefore fixes which hooks run, with what text and in what order.
 */
#include "app/service/api_failure_handler.h"

#include "app/core/config/translator.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace kestro::service {
namespace {

// The hooks capture this Recorder by address, so it has to stay alive and in place for as long as
// they may be called.
struct Recorder {
    QStringList events;
    ApiFailureHooks hooks(bool hasContext) {
        ApiFailureHooks hooks;
        hooks.beforeHandling = [this] { events << "before"; };
        hooks.onError = [this](const QString& message) { events << "error:" + message; };
        hooks.notifyListeners = [this] { events << "notify"; };
        // The return value tells the handler whether the logout took place. On false nothing is
        // recorded here, and the handler goes on to the error path, as the "user, no context" row
        // shows.
        hooks.forceLogout = [this, hasContext](const QString& message) {
            if (hasContext) events << "logout:" + message;
            return hasContext;
        };
        return hooks;
    }
};

TEST(ApiFailureHandler, SignOutMessagesLogOutElseErrorThenNotify) {
    struct Case {
        const char* name;
        QString message;
        bool hasContext;
        bool storeMember;
        bool useMessage;
        QStringList want;
    };
    // The general message is the translated text of "unexpected_error".
    const QString unexpected =
        QStringLiteral("error:") + core::Translator::instance().translate(QStringLiteral("unexpected_error"));
    // With a context, "invalid token" ends in the logout and listeners are not notified. With
    // useMessage off, the same text is not looked at and the general message is shown. With
    // dropSignOutWithoutContext on and no context, only "before" remains.
    const QList<Case> cases = {
        {"plain", "no route", true, false, true, {"before", "error:no route", "notify"}},
        {"token", "invalid token", true, false, true, {"before", "logout:invalid token"}},
        {"user, no context",
         "invalid user",
         false,
         false,
         true,
         {"before", "error:invalid user", "notify"}},
        {"store, no context", "invalid user", false, true, true, {"before"}},
        {"no message", "", true, false, true, {"before", unexpected, "notify"}},
        {"message unused",
         "invalid token",
         true,
         false,
         false,
         {"before", unexpected, "notify"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        auto hooks = recorder.hooks(c.hasContext);
        hooks.dropSignOutWithoutContext = c.storeMember;
        hooks.useMessage = c.useMessage;
        handleApiFailure(c.message, hooks);
        EXPECT_EQ(recorder.events, c.want);
    }
    Recorder quiet;
    auto hooks = quiet.hooks(true);
    hooks.notify = false;
    handleApiFailure(QStringLiteral("x"), hooks);
    EXPECT_EQ(quiet.events, (QStringList{"before", "error:x"}));
}

}  // namespace
}  // namespace kestro::service
