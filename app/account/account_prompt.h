#pragma once

#include <QCoroTask>
#include <QWidget>

namespace kestro::account {

struct AccountPromptOptions {
    // The page that raised the prompt gives way to the chosen route, or closes when the
    // prompt is dismissed.
    bool replace = false;
};

// The one prompt that asks the user to sign in or register; no effect while one is open.
QCoro::Task<> showAccountRequired(QWidget* context, AccountPromptOptions options = {});

}  // namespace kestro::account
