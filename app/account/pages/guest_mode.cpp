#include "app/account/pages/guest_mode.h"

#include "app/account/pages/account_prompt.h"

namespace kestro::account {

QCoro::Task<> offerGuestMode(QWidget* home, bool skipGuestStatusPrompt) {
    Q_UNUSED(skipGuestStatusPrompt);
    auto prompt = showAccountRequired(home);
    co_await prompt;
}

QCoro::Task<> showGuestStatusPrompt(QWidget* home) {
    auto prompt = showAccountRequired(home);
    co_await prompt;
}

}  // namespace kestro::account
