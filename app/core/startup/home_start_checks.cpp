/*
 * Starts the checks of the home screen side by side, each as a guarded task, so none waits for
 * another. A null home starts nothing, and the expiry notice also needs a user.
 */
#include "app/core/startup/home_start_checks.h"

#include "app/account/expiry_notice.h"
#include "app/connection/pages/home_page.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/startup/channel_source_reset.h"
#include "app/core/startup/shared_models.h"
#include "app/core/startup/update_check.h"
#include "app/engagement/home_notice.h"

namespace kestro::core {

void runHomeStartChecks(connection::HomePage* home) {
    if (!home) return;
    if (auto* user = sharedModels().user) spawnGuarded(account::showExpiryNotice(*user, home));
    spawnGuarded(engagement::showHomeNoticePopup(&home->noticeState(), home));
    auto* preferences = services().find<PreferenceStore>();
    // A missing store counts as not yet reset; both keys must be present to skip the step.
    if (!preferences || !preferences->hasPreference(QStringLiteral("resetChannel")) ||
        !preferences->hasPreference(QStringLiteral("resetSource"))) {
        spawnGuarded(resetChannelAndSource());
    }
    spawnGuarded(checkForUpdate({.channelPolicy = false, .refresh = false, .manual = false}));
}

}  // namespace kestro::core
