/*
 * Runs a contact change in two requests: one asks for a code, the next sends the code back to
 * confirm the new contact. codeSent_ chooses between the send button and the code row, while
 * countdown_ separately controls the resend button; render() turns both into widget state, so code
 * that changes them has to call it. Replies carry the generation() their request started with, and
 * one from an earlier generation is ignored. Subclasses supply the contact through contactValue()
 * and add their own fields after this constructor.
 */
#include "app/account/pages/contact_section.h"

#include "app/account/account_change.h"
#include "app/account/user_model.h"
#include "app/account/widgets/password_field.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/secure_store.h"
#include "app/core/config/translator.h"
#include "app/membership/widgets/progress_button.h"
#include "app/service/api_result.h"
#include "app/ui_kit/plain_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kestro::account {

namespace {

constexpr int kContactButtonLabelSize = 16;
constexpr int kContactNoteSize = 14;
constexpr int kContactResendSize = 16;
constexpr int kContactTickMs = 1000;
// Compared with the error message as a whole and with its exact case; the user sees the translated
// "code_over_limit" text in its place.
const QString kContactOverLimit = QStringLiteral("over limit");

QString contactText(const QString& key) { return core::Translator::instance().translate(key); }

QString contactFirstOf(const QStringList& keys) {
    return core::Translator::instance().translateFirstOf(keys);
}

}  // namespace

ContactSection::ContactSection(UserModel* model, QString type, const QString& title,
                               QWidget* parent)
    : AccountSection(model, title, parent), type_(std::move(type)) {
    sendProgress_ = newProgress();
    confirmProgress_ = newProgress();
    ticker_ = new QTimer(this);
    ticker_->setInterval(kContactTickMs);
    connect(ticker_, &QTimer::timeout, this, &ContactSection::onTick);

    // Added to the form while still empty and ahead of the password, so fields that a subclass
    // puts in later still appear above the password.
    contactLayout_ = new QVBoxLayout;
    contactLayout_->setContentsMargins(0, 0, 0, 0);
    formLayout()->addLayout(contactLayout_);

    PasswordFieldOptions passwordOptions;
    // Enter follows the step: it requests a code at first, and once a code is out it moves on to
    // the code field.
    passwordOptions.onSubmitted = [this](const QString&) {
        if (codeSent_) {
            code_->setFocus();
        } else {
            sendCode();
        }
    };
    passwordOptions.onToggleVisibility = [this] {
        passwordVisible_ = !passwordVisible_;
        password_->setPasswordVisible(passwordVisible_);
    };
    password_ = account::passwordField(std::move(passwordOptions), form());
    formLayout()->addWidget(password_);

    membership::ProgressButtonOptions send;
    send.label = contactText(QStringLiteral("code_send"));
    send.onPressed = [this] { sendCode(); };
    send.controller = sendProgress_;
    send.labelSize = kContactButtonLabelSize;
    sendButton_ = new membership::ProgressButton(std::move(send), form());
    sendButton_->setObjectName(QStringLiteral("codeSendButton"));
    formLayout()->addWidget(sendButton_);

    codeRow_ = new QWidget(form());
    codeRow_->setObjectName(QStringLiteral("codeRow"));
    auto* row = new QVBoxLayout(codeRow_);
    row->setContentsMargins(0, 0, 0, 0);
    code_ = new QLineEdit(codeRow_);
    code_->setObjectName(QStringLiteral("verification_code_field"));
    code_->setPlaceholderText(contactFirstOf(
        {QStringLiteral("placeholder_verification_code"), QStringLiteral("verification_code")}));
    // The pattern accepts digits of any length and also an empty text, so returnPressed still
    // fires on an empty field and leads to confirmChange().
    code_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), code_));
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(code_, &QLineEdit::returnPressed, this, &ContactSection::confirmChange);
    row->addWidget(code_);
    auto* note = ui_kit::plainLabel(contactText(QStringLiteral("code_not_receive")), codeRow_);
    QFont noteFont;
    noteFont.setPixelSize(kContactNoteSize);
    note->setFont(noteFont);
    row->addWidget(note);
    resendButton_ = new QPushButton(codeRow_);
    resendButton_->setObjectName(QStringLiteral("codeResendButton"));
    resendButton_->setFlat(true);
    QFont resendFont;
    resendFont.setPixelSize(kContactResendSize);
    resendFont.setBold(true);
    resendButton_->setFont(resendFont);
    connect(resendButton_, &QPushButton::clicked, this, &ContactSection::sendCode);
    row->addWidget(resendButton_);
    membership::ProgressButtonOptions confirm;
    confirm.label = contactText(QStringLiteral("confirm_change"));
    confirm.onPressed = [this] { confirmChange(); };
    confirm.controller = confirmProgress_;
    confirm.labelSize = kContactButtonLabelSize;
    confirmButton_ = new membership::ProgressButton(std::move(confirm), codeRow_);
    confirmButton_->setObjectName(QStringLiteral("confirmChangeButton"));
    row->addWidget(confirmButton_);
    formLayout()->addWidget(codeRow_);
}

// The two states are independent: the countdown starts with the request, when the code row is
// still hidden. With 42 seconds left the resend button shows "42" followed by the unit text and is
// disabled.
void ContactSection::render() {
    AccountSection::render();
    sendButton_->setVisible(!codeSent_);
    codeRow_->setVisible(codeSent_);
    if (countdown_ > 0) {
        resendButton_->setText(QString::number(countdown_) +
                               contactText(QStringLiteral("second_unit")));
        resendButton_->setEnabled(false);
    } else {
        resendButton_->setText(contactText(QStringLiteral("code_resend")));
        resendButton_->setEnabled(true);
    }
}

void ContactSection::focusPassword() { password_->edit()->setFocus(); }

// Leaves countdown_ at its last value and doesn't render. That value is not reused, since
// sendCode() sets it to 60 again before its request.
void ContactSection::resetFields() {
    ticker_->stop();
    clearContactFields();
    password_->setText(QString());
    code_->clear();
    passwordVisible_ = false;
    password_->setPasswordVisible(false);
    codeSent_ = false;
}

// Stopping and starting the timer again gives a resend a full 60 seconds, with a whole second
// before the first tick.
void ContactSection::startCountdown() {
    ticker_->stop();
    countdown_ = kCodeCountdownSeconds;
    ticker_->start();
    render();
}

void ContactSection::stopCountdown() {
    ticker_->stop();
    countdown_ = 0;
    render();
}

// The sixtieth tick takes the count from 1 to 0, stops the timer and lets render() enable the
// resend button, all in one call. The first test keeps the count from going below zero.
void ContactSection::onTick() {
    if (countdown_ > 0) --countdown_;
    if (countdown_ <= 0) ticker_->stop();
    render();
}

// Serves the send button, the resend button and Enter in the password field. The input is read
// here, so edits made while the request runs don't change what is sent.
void ContactSection::sendCode() {
    if (busy() || !model()) return;
    // The countdown runs from the tap, before the request leaves.
    startCountdown();
    startProgress(sendProgress_);
    const int started = generation();
    // The request can outlive the section, so the callbacks hold a guarded pointer and test it
    // before use instead of capturing this.
    QPointer<ContactSection> self(this);
    ContactChangeInput input;
    input.type = type_;
    input.contact = contactValue();
    input.confirmation = confirmationValue();
    input.password = password_->text().trimmed();
    AccountChangeCallbacks callbacks;
    callbacks.onDone = [self, started] {
        // Without the generation test, a late reply could stop the progress of a newer request
        // that uses the same controller.
        if (self && self->generation() == started) self->stopProgress(self->sendProgress_);
    };
    callbacks.onSuccess = [self, started](const std::optional<UserAccount>&) {
        if (self) self->onCodeSent(started);
    };
    callbacks.onError = [self, started](const service::ApiException& error) {
        if (self) self->onCodeFailed(started, failureMessage(error));
    };
    core::spawnGuarded(requestContactChangeCode(*model(), std::move(input), std::move(callbacks)));
}

void ContactSection::onCodeSent(int started) {
    // A reply that finds the section hidden is dropped, and codeSent_ stays false.
    if (generation() != started || !sectionShown()) return;
    codeSent_ = true;
    render();
    QPointer<ContactSection> self(this);
    // Focus waits for the next turn of the event loop, after the row has become visible. codeSent_
    // is tested again because a reset can come in between.
    QTimer::singleShot(0, this, [self] {
        if (self && self->codeSent_) self->code_->setFocus();
    });
}

void ContactSection::onCodeFailed(int started, const QString& message) {
    if (generation() != started) return;
    // For the type "phone" the first key is "edit_phone_code_send_failed". The last key is also a
    // marker: showContactFailure() looks for "code_send_failed" to know that a code request
    // failed, so it must stay in the list.
    showContactFailure(
        {QStringLiteral("edit_") + type_ + QStringLiteral("_code_send_failed"),
         QStringLiteral("edit_code_send_failed"), type_ + QStringLiteral("_code_send_failed"),
         QStringLiteral("code_send_failed")},
        message);
}

// Reads the contact and password again and adds the code. The confirmation is not set here; it
// goes only with the code request.
void ContactSection::confirmChange() {
    if (busy() || !model()) return;
    startProgress(confirmProgress_);
    const int started = generation();
    QPointer<ContactSection> self(this);
    ContactChangeInput input;
    input.type = type_;
    input.contact = contactValue();
    input.password = password_->text().trimmed();
    input.code = code_->text().trimmed();
    AccountChangeCallbacks callbacks;
    callbacks.onDone = [self, started] {
        if (self && self->generation() == started) self->stopProgress(self->confirmProgress_);
    };
    // The running user-status request dropped it: the section is usable again at once.
    callbacks.onDropped = callbacks.onDone;
    callbacks.onSuccess = [self, started](const std::optional<UserAccount>& user) {
        if (self) self->onContactChanged(started, user);
    };
    callbacks.onError = [self, started](const service::ApiException& error) {
        if (self) self->onChangeFailed(started, failureMessage(error));
    };
    core::spawnGuarded(changeContactAndRefresh(*model(), std::move(input), std::move(callbacks)));
}

void ContactSection::onContactChanged(int started, const std::optional<UserAccount>& user) {
    if (generation() != started) return;
    // Comes before the dialog, so the form is already back to its start while the success text
    // shows.
    reset();
    showSuccessDialog(
        {type_ + QStringLiteral("_update_success_title"), QStringLiteral("update_success_title")},
        {type_ + QStringLiteral("_update_success_msg"), QStringLiteral("update_success_msg")});
    // Without a refreshed account the stored "username" is left alone.
    if (user) {
        // The name is a parameter, not a capture: parameters are copied into the coroutine, while
        // captures would die with this temporary lambda at the first suspension.
        core::spawnGuarded([](std::optional<QString> name) -> QCoro::Task<> {
            auto write = core::secureStoreWrite(QStringLiteral("username"), std::move(name));
            const bool written = co_await write;
            Q_UNUSED(written);
        }(storedAccountName(user->name)));
    }
}

// Its title keys lack "code_send_failed", so a wrong code, for example, doesn't end a running
// countdown.
void ContactSection::onChangeFailed(int started, const QString& message) {
    if (generation() != started) return;
    showContactFailure(
        {type_ + QStringLiteral("_update_failed_title"), QStringLiteral("update_failed_title")},
        message);
}

void ContactSection::showContactFailure(const QStringList& titleKeys, QString message) {
    // Returning here also skips stopCountdown(), so a failure on a hidden section lets the
    // countdown run to its end.
    if (!sectionShown()) return;
    // Has to be decided before the message is replaced by its translation, as the last step still
    // needs the answer.
    const bool overLimit = message == kContactOverLimit;
    if (overLimit) message = contactText(QStringLiteral("code_over_limit"));
    showFailureDialog(titleKeys, message);
    // Any failed code request but "over limit" lets the user ask again at once.
    if (titleKeys.contains(QStringLiteral("code_send_failed")) && !overLimit) stopCountdown();
}

}  // namespace kestro::account
