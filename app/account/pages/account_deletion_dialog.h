#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace kestro::account {

// Whether `typed` is the confirmation word `word` (both trimmed, any letter case).
[[nodiscard]] bool deletionWordMatches(const QString& typed, const QString& word);

// Asks for the confirmation word, logs "delete_acc" with the answer and, when the user
// confirmed and `context` is still shown, starts the deletion without waiting for it.
// True when the user confirmed; none otherwise.
QCoro::Task<std::optional<bool>> confirmDeleteAccount(QWidget* context);

// The deletion under the loading dialog, then the success dialog (home replaces the
// navigation when it closes) or the failure dialog.
QCoro::Task<> runAccountDeletion(QWidget* context);

}  // namespace kestro::account
