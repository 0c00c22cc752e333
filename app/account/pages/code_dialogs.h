#pragma once

#include "app/core/base/json.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kestro::account {

// The message and title of a sent code, for the flow `type` ("register" or "pass_set") and
// `method`; the register page also asks the "code_"-prefixed keys first. Empty message: no
// dialog.
struct CodeSentTexts {
    QString title;
    QString message;
};
[[nodiscard]] CodeSentTexts codeSentTexts(const core::Json& data, const QString& type,
                                          const QString& method, bool registerPage);

// The sent-code dialog; completes when it is closed.
QCoro::Task<> showCodeSentDialog(CodeSentTexts texts);
// The failed-code dialog: the error image and a red title of the flow and method.
QCoro::Task<> showCodeSendFailedDialog(QString type, QString method, QString message);

// The success dialogs of a registration and of a password reset, with a check mark;
// complete when closed.
QCoro::Task<> showRegisterSuccessDialog();
QCoro::Task<> showPasswordResetSuccessDialog();

}  // namespace kestro::account
