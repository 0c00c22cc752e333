#pragma once

#include <QCoroTask>

class QWidget;

namespace kestro::account {

// The way in for a user without a usable account. Until guest accounts are offered it is the
// account prompt; `skipGuestStatusPrompt` leaves out the prompt about an existing guest record.
QCoro::Task<> offerGuestMode(QWidget* home, bool skipGuestStatusPrompt = false);

// The prompt about a guest or expired record, with its sign-up and sign-in choices.
QCoro::Task<> showGuestStatusPrompt(QWidget* home);

}  // namespace kestro::account
