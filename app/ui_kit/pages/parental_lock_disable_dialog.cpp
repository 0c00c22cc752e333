/*
 * Asks for the account password and switches the parental lock off once it is confirmed. The
 * constructor places the message, password field, error text and busy bar inside a ConfirmDialog,
 * whose confirm button leads to submitPasswordCheck, as does submitting the field. The check runs
 * asynchronously and ends in onPasswordConfirmed, which closes the overlay, or in
 * onPasswordRefused, which shows an error and allows another try. busy_ and errorText_ hold the
 * visible state, so render must follow a change to either for it to show.
 */
#include "app/ui_kit/pages/parental_lock_disable_dialog.h"

#include "app/account/user_model.h"
#include "app/account/widgets/password_field.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/engagement/parental_lock_state.h"
#include "app/service/api_result.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/confirm_dialog.h"
#include "app/ui_kit/dialog_overlay.h"
#include "app/ui_kit/plain_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestro::ui_kit {

namespace {

constexpr int kLockDialogTextSize = 16;
constexpr int kLockDialogErrorSize = 14;
constexpr int kLockDialogIdentifierGap = 8;
constexpr int kLockDialogFieldGap = 10;
constexpr int kLockDialogErrorGap = 5;
constexpr int kLockDialogProgressGap = 5;
constexpr QRgb kLockDialogErrorRed = 0xFFF44336;
constexpr QRgb kLockDialogBusyGrey = 0xFF9E9E9E;

QLabel* lockDialogLabel(const QString& text, int weight, QWidget* parent) {
    auto* label = ui_kit::plainLabel(text, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    TextStyle{kLockDialogTextSize, weight, QColor::fromRgba(0xFF000000)}.applyTo(label);
    return label;
}

}  // namespace

ParentalLockDisableDialog::ParentalLockDisableDialog(account::UserModel* user,
                                                     engagement::ParentalLockState* lock,
                                                     QWidget* parent)
    : QWidget(parent), user_(user), lock_(lock) {
    setObjectName(QStringLiteral("parentalLockDisableDialog"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(lockDialogLabel(
        core::Translator::instance().translate(QStringLiteral("parental_lock_disable_msg")),
        QFont::Normal, content));
    // A missing user and a user without an identifier both give an empty string, and the name
    // label is then left out together with its gap.
    const QString identifier = user ? user->accountIdentifier().value_or(QString()) : QString();
    if (!identifier.isEmpty()) {
        column->addSpacing(kLockDialogIdentifierGap);
        auto* name = lockDialogLabel(identifier, QFont::Bold, content);
        name->setObjectName(QStringLiteral("parentalLockAccountLabel"));
        column->addWidget(name);
    }
    column->addSpacing(kLockDialogFieldGap);
    account::PasswordFieldOptions field;
    field.visible = passwordVisible_;
    field.onSubmitted = [this](const QString&) { submitPasswordCheck(); };
    // The flag is the source of truth and the field is told to follow it. passwordField_ is
    // assigned only further down, which works because the lambda reads it through this when the
    // toggle is used.
    field.onToggleVisibility = [this] {
        passwordVisible_ = !passwordVisible_;
        passwordField_->setPasswordVisible(passwordVisible_);
    };
    passwordField_ = account::passwordField(std::move(field), content);
    column->addWidget(passwordField_);
    column->addSpacing(kLockDialogErrorGap);
    errorLabel_ = ui_kit::plainLabel(content);
    errorLabel_->setObjectName(QStringLiteral("parentalLockErrorLabel"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    TextStyle{kLockDialogErrorSize, QFont::Normal, QColor::fromRgba(kLockDialogErrorRed)}.applyTo(
        errorLabel_);
    column->addWidget(errorLabel_);
    column->addSpacing(kLockDialogProgressGap);
    progress_ = new QProgressBar(content);
    progress_->setObjectName(QStringLiteral("parentalLockProgress"));
    // An equal minimum and maximum of 0 makes Qt draw a moving busy bar, as the check reports no
    // progress.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(4);
    column->addWidget(progress_);

    ConfirmDialogOptions options;
    options.title =
        core::Translator::instance().translate(QStringLiteral("parental_lock_disable_title"));
    options.content = {content};
    options.confirmLabel =
        core::Translator::instance().translate(QStringLiteral("parental_lock_unlock_btn"));
    // The check only starts here; its answer arrives later through callbacks, so this return value
    // cannot carry it.
    options.confirmCheck = [this] {
        submitPasswordCheck();
        return false;  // the dialog closes only after a confirmed password
    };
    auto* dialog = new ConfirmDialog(std::move(options), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(dialog);
    // The button is looked up by the name ConfirmDialog gave it, so this must come before the
    // rename. Its style sheet is saved because render replaces the whole sheet while busy and
    // needs the old one back. If the button is not found, confirm_ stays null and render skips it.
    confirm_ = dialog->findChild<QPushButton*>(QStringLiteral("confirm_delete_button"));
    if (confirm_) {
        confirm_->setObjectName(QStringLiteral("parentalLockUnlockButton"));
        confirmStyle_ = confirm_->styleSheet();
    }
    passwordField_->edit()->setFocus();
    // Puts the widgets into the idle state, with the error text and busy bar hidden.
    render();
}

// Copies busy_ and errorText_ to the widgets and changes no state itself. The button only looks
// grey while busy and still takes clicks; the guard in submitPasswordCheck is what ignores them.
void ParentalLockDisableDialog::render() {
    errorLabel_->setVisible(errorText_.has_value());
    errorLabel_->setText(errorText_.value_or(QString()));
    progress_->setVisible(busy_);
    if (confirm_) {
        confirm_->setStyleSheet(
            busy_ ? QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                   " padding: 8px; }")
                        .arg(QColor::fromRgba(kLockDialogBusyGrey).name(QColor::HexArgb))
                  : confirmStyle_);
    }
}

void ParentalLockDisableDialog::submitPasswordCheck() {
    const QString password = passwordField_->text();
    // Allows one check at a time. An empty field returns before the state is touched, so an
    // earlier error stays visible.
    if (busy_ || password.isEmpty()) return;
    // The busy state is set before the check starts. Set afterwards, it would overwrite the result
    // of a callback that ran at once and leave the dialog waiting.
    busy_ = true;
    errorText_.reset();
    render();
    // With no user to check against, this ends as a refusal; the empty message selects the general
    // text and busy_ is cleared again.
    if (!user_) {
        onPasswordRefused(QString());
        return;
    }
    // The dialog may be destroyed before the answer arrives, so both callbacks hold a guarded
    // pointer and then do nothing.
    QPointer<ParentalLockDisableDialog> self(this);
    auto onError = [self](const service::ApiException& error) {
        if (self) self->onPasswordRefused(error.message());
    };
    auto onSuccess = [self] {
        if (self) self->onPasswordConfirmed();
    };
    core::spawnGuarded(
        user_->verifyAccountPassword(std::move(onError), password, std::move(onSuccess)));
}

// The lock is switched off before the overlay closes, so code waiting for the result finds the new
// state. busy_ stays true, which keeps further submits out while the dialog goes away.
void ParentalLockDisableDialog::onPasswordConfirmed() {
    if (lock_) lock_->setParentalLock(false);
    DialogOverlay::closeFrom(this, QVariant(true));
}

// Clearing busy_ is what permits another try. The error's own message is shown when it has one,
// otherwise the translated "password_invalid" text.
void ParentalLockDisableDialog::onPasswordRefused(const QString& message) {
    busy_ = false;
    errorText_ = message.isEmpty()
                     ? core::Translator::instance().translate(QStringLiteral("password_invalid"))
                     : message;
    render();
}

}  // namespace kestro::ui_kit
