#pragma once

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QVariant>

#include <optional>

class QWidget;

namespace kestro::account {

// Asks the user to register or sign in and opens the chosen route ("code" or "login"). At
// most one prompt shows at a time: a call while one is open returns at once. `replace`: the
// page `context` cannot be shown without an account; the chosen route takes its place, and
// dismissing the prompt closes it (no sooner than the prompt-close delay after it opened).
QCoro::Task<> showAccountRequired(QWidget* context, bool replace = false);

// Whether an account prompt is open.
[[nodiscard]] bool accountPromptShowing();

// Acts on a prompt's result (true: register, "login" or "code": that route, anything else:
// dismissed). Shared with the guest dialogs. `closeNotBefore`: when a replaced page may
// close; none: the prompt-close delay from now.
QCoro::Task<> onAccountPromptResult(std::optional<QVariant> result, QWidget* context, bool replace,
                                    std::optional<QDeadlineTimer> closeNotBefore = std::nullopt);

}  // namespace kestro::account
