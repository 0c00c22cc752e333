#include "app/account/account_prompt.h"

#include "app/core/base/app_log.h"

namespace kestro::account {

namespace {
const core::Logger accountPromptLog("AccountPrompt");
}

QCoro::Task<> showAccountRequired(QWidget*, AccountPromptOptions) {
    // The prompt's dialog comes with the sign-in pages.
    accountPromptLog.warning(QStringLiteral("the account prompt is not available yet"));
    co_return;
}

}  // namespace kestro::account
