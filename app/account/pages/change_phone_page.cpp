/*
 * Lets a signed-in user replace their phone number inside the two-step contact form that
 * ContactSection drives. The constructor hooks a PhoneNumberField into that form, and the field's
 * change callback copies edits into entry_, which contactValue() reads when the base class sends
 * or confirms a code. The base constructor has to run first, because form() and contactLayout()
 * come from it.
 */
#include "app/account/pages/change_phone_page.h"

#include "app/account/user_model.h"
#include "app/account/widgets/phone_number_field.h"
#include "app/core/config/translator.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace kestro::account {

namespace {

QString changePhoneText(const QString& key) { return core::Translator::instance().translate(key); }

}  // namespace

PhoneEntry ChangePhonePage::startingEntry(const std::optional<QString>& systemRegion) {
    PhoneEntry entry = initialPhoneEntry(systemRegion);
    // An empty result keeps the entry from initialPhoneEntry as it is.
    if (auto offered = countryCheckedPhoneEntry(entry)) entry = *offered;
    return entry;
}

ChangePhonePage::ChangePhonePage(UserModel* model, QWidget* parent)
    : ContactSection(model, QStringLiteral("phone"),
                     changePhoneText(QStringLiteral("phone_number")), parent),
      entry_(startingEntry(systemRegionCode())) {
    setObjectName(QStringLiteral("changePhonePage"));
    PhoneNumberFieldOptions options;
    options.hint = core::Translator::instance().translateFirstOf(
        {QStringLiteral("placeholder_phone_new"), QStringLiteral("placeholder_phone")});
    options.entry = entry_;
    options.onChanged = [this](const PhoneEntry& changed) { entry_ = changed; };
    options.onSubmitted = [this](const QString&) { focusPassword(); };
    phone_ = new PhoneNumberField(std::move(options), form());
    phone_->setObjectName(QStringLiteral("newPhoneField"));
    contactLayout()->addWidget(phone_);
    finishFrame(changePhoneText(QStringLiteral("phone_edit_desc")));
}

QString ChangePhonePage::currentValue() const {
    const auto* user = model() ? &model()->user() : nullptr;
    // The order matters: the model pointer, the user, the phone and its text are tested in turn,
    // and each test needs the one before it.
    if (!user || !*user || !(*user)->phone || (*user)->phone->isEmpty()) {
        return changePhoneText(QStringLiteral("not_applicable"));
    }
    return *(*user)->phone;
}

QString ChangePhonePage::contactValue() const {
    QString number = entry_.number.value_or(QString());
    // Drops one leading plus: "+4912" is sent as "4912", and a missing number as an empty string.
    if (number.startsWith(QLatin1Char('+'))) number.remove(0, 1);
    return number;
}

std::optional<QString> ChangePhonePage::confirmationValue() const { return std::nullopt; }

void ChangePhonePage::clearContactFields() {
    // The chosen country stays for the next use; only the number goes.
    PhoneEntry kept;
    kept.isoCode = entry_.isoCode;
    kept.dialCode = entry_.dialCode;
    entry_ = kept;
    phone_->setEntry(kept);
    phone_->edit()->clear();
    // Set a second time because clearing the field can run onChanged, which writes to entry_.
    entry_ = kept;
}

void ChangePhonePage::focusFirstField() { phone_->edit()->setFocus(); }

}  // namespace kestro::account
