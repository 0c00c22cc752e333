/*
 * Lets the user set a new password in one field, with a button that shows or hides the typed text.
 * confirmChange() starts the progress animation and spawns the request; its callbacks stop the
 * animation, show a failure or go on to onPasswordChanged(), which writes the new password to the
 * secure store and then resets the form. Each callback checks that the page still exists and that
 * no reset has happened since the request began.
 */
#include "app/account/pages/change_password_page.h"

#include "app/account/account_change.h"
#include "app/account/user_model.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/secure_store.h"
#include "app/core/config/translator.h"
#include "app/membership/widgets/progress_button.h"
#include "app/service/api_result.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::account {

namespace {

constexpr int kChangePasswordLabelSize = 16;
constexpr int kChangePasswordIconSize = 20;
constexpr uint kChangePasswordShownIcon = ui_kit::icons::kVisibility;
constexpr uint kChangePasswordHiddenIcon = ui_kit::icons::kVisibilityOff;
// A fixed text, so the number of stars tells nothing about the length of the real password.
const QString kChangePasswordMask = QStringLiteral("***********");

QString changePasswordText(const QString& key) {
    return core::Translator::instance().translate(key);
}

}  // namespace

ChangePasswordPage::ChangePasswordPage(UserModel* model, QWidget* parent)
    : AccountSection(model, changePasswordText(QStringLiteral("password")), parent) {
    setObjectName(QStringLiteral("changePasswordPage"));
    // progress_ and toggle_ are this class's own members, separate from the private ones of the
    // same name in AccountSection; newProgress() also enters the animation in the base list, so a
    // reset stops it.
    progress_ = newProgress();
    auto* row = new QHBoxLayout;
    password_ = new QLineEdit(form());
    password_->setObjectName(QStringLiteral("password_field"));
    password_->setPlaceholderText(core::Translator::instance().translateFirstOf(
        {QStringLiteral("placeholder_pass_new"), QStringLiteral("placeholder_pass_pass_set"),
         QStringLiteral("placeholder_pass")}));
    password_->setEchoMode(QLineEdit::Password);
    // Return and the confirm button lead to the same method, whose busy check keeps a second press
    // from sending another request.
    connect(password_, &QLineEdit::returnPressed, this, &ChangePasswordPage::confirmChange);
    row->addWidget(password_, 1);
    toggle_ = new QToolButton(form());
    toggle_->setObjectName(QStringLiteral("password_visibility_button"));
    toggle_->setToolTip(changePasswordText(QStringLiteral("password_visiblility_toggle")));
    toggle_->setAccessibleName(toggle_->toolTip());
    toggle_->setFont(ui_kit::MaterialIcons::font(kChangePasswordIconSize));
    toggle_->setAutoRaise(true);
    connect(toggle_, &QToolButton::clicked, this, [this] {
        passwordVisible_ = !passwordVisible_;
        render();
    });
    row->addWidget(toggle_);
    formLayout()->addLayout(row);

    membership::ProgressButtonOptions confirm;
    confirm.label = changePasswordText(QStringLiteral("confirm_change"));
    confirm.onPressed = [this] { confirmChange(); };
    confirm.controller = progress_;
    confirm.labelSize = kChangePasswordLabelSize;
    confirmButton_ = new membership::ProgressButton(std::move(confirm), form());
    confirmButton_->setObjectName(QStringLiteral("confirmChangeButton"));
    formLayout()->addWidget(confirmButton_);
    // Last, because it calls render(), which needs password_ and toggle_.
    finishFrame(changePasswordText(QStringLiteral("pass_edit_desc")));
}

QString ChangePasswordPage::currentValue() const { return kChangePasswordMask; }

// The icon shows the present state, not what a click would do: the open eye stands for readable
// text. If the font has no such glyph, the button text is empty.
void ChangePasswordPage::render() {
    AccountSection::render();
    password_->setEchoMode(passwordVisible_ ? QLineEdit::Normal : QLineEdit::Password);
    const uint icon = passwordVisible_ ? kChangePasswordShownIcon : kChangePasswordHiddenIcon;
    toggle_->setText(ui_kit::MaterialIcons::glyph(icon).value_or(QString()));
}

// Sets the state only; reset() renders afterwards, which brings back the hidden echo mode and its
// icon.
void ChangePasswordPage::resetFields() {
    password_->clear();
    passwordVisible_ = false;
}

void ChangePasswordPage::focusFirstField() { password_->setFocus(); }

void ChangePasswordPage::confirmChange() {
    // model() is null once the user model has been destroyed, as it is held through a QPointer.
    if (busy() || !model()) return;
    startProgress(progress_);
    // Kept for comparison: if the request starts at generation 2 and the user cancels, the section
    // is at 3 and the reply no longer touches the form.
    const int started = generation();
    // Sent and stored exactly as typed: blanks are part of a password.
    const QString typed = password_->text();
    QPointer<ChangePasswordPage> self(this);
    AccountChangeCallbacks callbacks;
    // The generation check also protects a newer request: without it, an old reply would clear the
    // busy flag and stop the animation of the one now running.
    callbacks.onDone = [self, started] {
        if (self && self->generation() == started) self->stopProgress(self->progress_);
    };
    // The password is captured by value, so what gets stored is what was sent, even if the field
    // has been edited since.
    callbacks.onSuccess = [self, started, typed](const std::optional<UserAccount>&) {
        if (self) self->onPasswordChanged(started, typed);
    };
    callbacks.onError = [self, started](const service::ApiException& error) {
        if (!self || self->generation() != started) return;
        self->showFailureDialog(
            {QStringLiteral("password_update_failed_title"), QStringLiteral("update_failed_title")},
            failureMessage(error));
    };
    core::spawnGuarded(updatePassword(*model(), typed, std::move(callbacks)));
}

void ChangePasswordPage::onPasswordChanged(int started, QString password) {
    if (generation() != started) return;
    // The page pointer, password and generation are passed as parameters so that they live in the
    // coroutine frame across the co_await; the temporary lambda does not.
    core::spawnGuarded(
        [](QPointer<ChangePasswordPage> self, QString stored, int generation) -> QCoro::Task<> {
            auto write = core::secureStoreWrite(QStringLiteral("password"), std::move(stored));
            const bool written = co_await write;
            Q_UNUSED(written);
            // Checked again, since the page can be destroyed or reset while the write is pending.
            if (self && self->generation() == generation) self->reset();
        }(QPointer<ChangePasswordPage>(this), std::move(password), started));
    // The dialog does not wait for the write, so it can appear while the form is still open.
    showSuccessDialog(
        {QStringLiteral("password_update_success_title"), QStringLiteral("update_success_title")},
        {QStringLiteral("password_update_success_msg"), QStringLiteral("update_success_msg")});
}

}  // namespace kestro::account
