/*
 * Builds the e-mail form on top of ContactSection: a new address, its repetition and an error line
 * under each. Typing in a field marks it as edited and renders again, and render() derives both
 * error lines from the current texts. The base class gets at the input through contactValue() and
 * confirmationValue(), which trim it, and empties it through clearContactFields().
 */
#include "app/account/pages/change_email_page.h"

#include "app/account/constants.h"
#include "app/account/input_validators.h"
#include "app/account/user_model.h"
#include "app/account/widgets/email_field.h"
#include "app/account/widgets/password_field.h"
#include "app/core/config/translator.h"
#include "app/ui_kit/plain_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace kestro::account {

namespace {

QString changeEmailText(const QString& key) { return core::Translator::instance().translate(key); }

QString changeEmailFirstOf(const QStringList& keys) {
    return core::Translator::instance().translateFirstOf(keys);
}

// Starts without text; render() sets the text and the visibility together, so a hidden label takes
// no room in the form.
QLabel* changeEmailErrorLabel(const char* name, QWidget* parent) {
    auto* label = ui_kit::plainLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setStyleSheet(QStringLiteral("color: #F44336;"));
    label->setWordWrap(true);
    return label;
}

}  // namespace

ChangeEmailPage::ChangeEmailPage(UserModel* model, QWidget* parent)
    : ContactSection(model, QStringLiteral("email"),
                     changeEmailFirstOf({QStringLiteral("email_address"), QStringLiteral("email")}),
                     parent) {
    setObjectName(QStringLiteral("changeEmailPage"));
    EmailFieldOptions first;
    first.hint = changeEmailFirstOf(
        {QStringLiteral("placeholder_email_new"), QStringLiteral("placeholder_email")});
    first.onChanged = [this](const QString&) {
        newEmailEdited_ = true;
        render();
    };
    // confirmEmail_ is assigned further down; this is sound because the lambda reads the member
    // when the user submits, not when it is created.
    first.onSubmitted = [this](const QString&) { confirmEmail_->edit()->setFocus(); };
    newEmail_ = emailField(std::move(first), form());
    newEmail_->setObjectName(QStringLiteral("newEmailField"));
    contactLayout()->addWidget(newEmail_);
    newEmailError_ = changeEmailErrorLabel("newEmailError", form());
    contactLayout()->addWidget(newEmailError_);

    EmailFieldOptions second;
    second.hint = changeEmailFirstOf({QStringLiteral("placeholder_email_new_confirm"),
                                      QStringLiteral("placeholder_email_confirm")});
    second.onChanged = [this](const QString&) {
        confirmationEdited_ = true;
        render();
    };
    second.onSubmitted = [this](const QString&) { focusPassword(); };
    confirmEmail_ = emailField(std::move(second), form());
    confirmEmail_->setObjectName(QStringLiteral("confirmEmailField"));
    contactLayout()->addWidget(confirmEmail_);
    confirmEmailError_ = changeEmailErrorLabel("confirmEmailError", form());
    contactLayout()->addWidget(confirmEmailError_);

    // Must stay last: it calls render(), which uses both fields and both error labels.
    finishFrame(changeEmailText(QStringLiteral("email_edit_desc")));
}

// No model, no signed-in user, no address and an empty address all show the same "not_applicable"
// text.
QString ChangeEmailPage::currentValue() const {
    const auto* user = model() ? &model()->user() : nullptr;
    if (!user || !*user || !(*user)->email || (*user)->email->isEmpty()) {
        return changeEmailText(QStringLiteral("not_applicable"));
    }
    return *(*user)->email;
}

QString ChangeEmailPage::contactValue() const { return newEmail_->text().trimmed(); }

std::optional<QString> ChangeEmailPage::confirmationValue() const {
    return confirmEmail_->text().trimmed();
}

// The flags are cleared after the texts: should setText() report a change, the handlers would set
// them again and an empty form would open with errors.
void ChangeEmailPage::clearContactFields() {
    newEmail_->setText(QString());
    confirmEmail_->setText(QString());
    newEmailEdited_ = false;
    confirmationEdited_ = false;
}

void ChangeEmailPage::focusFirstField() { newEmail_->edit()->setFocus(); }

// Runs on a change in either field, so editing the first address also updates the mismatch line of
// the second. An untouched field shows no error, even while empty.
void ChangeEmailPage::render() {
    ContactSection::render();
    const QString typed = newEmail_->text();
    const bool invalid = newEmailEdited_ && !isValidEmail(typed);
    newEmailError_->setText(invalid ? changeEmailText(QStringLiteral("email_invalid")) : QString());
    newEmailError_->setVisible(invalid);
    // Compared as typed: the request trims both, the hint does not.
    const bool mismatch = confirmationEdited_ && confirmEmail_->text() != typed;
    confirmEmailError_->setText(mismatch ? changeEmailText(QStringLiteral("email_mismatch"))
                                         : QString());
    confirmEmailError_->setVisible(mismatch);
}

}  // namespace kestro::account
