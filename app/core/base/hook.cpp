/*
 * Remembers, per execution context, which hooks were called while unset, so that each name is
 * logged once in a context.
 */
#include "app/core/base/hook.h"

#include "app/core/base/app_log.h"
#include "app/core/base/execution_context.h"
#include "app/core/base/guarded_spawn.h"

namespace kestro::core {

namespace {

const ContextValue<QStringList> notedUnsetHooks{};

}  // namespace

void noteUnsetHookCall(const char* name) {
    const QString hook = QString::fromLatin1(name);
    auto& noted = notedUnsetHooks.ref();
    if (noted.contains(hook)) return;
    // Noted before logging, so a further call of the same hook during the logging stops at the
    // check above.
    noted << hook;
    const QString message = hook + QStringLiteral(" called before its owner set it");
    logDebug(message);
    spawnGuarded(logToFile(message));
}

QStringList unsetHookCalls() { return notedUnsetHooks.get(); }

}  // namespace kestro::core
