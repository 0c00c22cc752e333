/*
 * Turns the text typed in a phone field into a PhoneEntry for the selected country and keeps the
 * two in step. A user edit or a country change runs through onEdited, which reads the text for
 * country_, rewrites the field when it has to, stores entry_ and then calls onChanged. setEntry
 * goes the other way, from an entry to the country and the text. It reports nothing, because
 * QLineEdit emits textEdited for user edits and not for setText.
 */
#include "app/account/widgets/phone_number_field.h"

#include "app/account/phone_numbers.h"
#include "app/account/widgets/country_picker_dialog.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"

#include <QLineEdit>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::account {

namespace {

constexpr int kPhoneMaxLength = 15;
constexpr QSize kPhoneFlagSize(24, 16);
constexpr int kPhoneCountryPixels = 16;

bool isPhoneInputChar(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+');
}

QString reducedPhoneInput(const QString& typed) {
    QString reduced;
    for (const QChar c : typed) {
        if (isPhoneInputChar(c)) reduced.append(c);
    }
    return reduced;
}

// An empty result counts as no result, so that value_or in phoneEntryForInput takes its fallback
// instead of reporting an empty number.
std::optional<QString> internationalForm(const QString& reduced, const QString& isoCode) {
    auto formatted = PhoneNumbers::e164(reduced, isoCode);
    if (formatted && formatted->isEmpty()) return std::nullopt;
    return formatted;
}

// The characters before `end` that are neither blanks nor "+".
int typedCharactersBefore(const QString& text, int end) {
    int count = 0;
    for (int i = 0; i < end && i < text.size(); ++i) {
        // For "+86 138" and an `end` of 7 the count is 5: the "+" and the blank are passed over.
        if (!text[i].isSpace() && text[i] != QLatin1Char('+')) ++count;
    }
    return count;
}

}  // namespace

PhoneEntry phoneEntryForInput(const QString& typed, const PhoneCountry& country) {
    PhoneEntry entry;
    entry.dialCode = country.dialCode;
    entry.isoCode = country.isoCode;
    const QString reduced = reducedPhoneInput(typed);
    // The number stays unset here, so an empty field reports its country alone.
    if (reduced.isEmpty()) return entry;
    entry.number = internationalForm(reduced, country.isoCode).value_or(country.dialCode + reduced);
    return entry;
}

void onPhoneInputChanged(QLineEdit& controller, const PhoneEntry& entry) {
    const QString old = controller.text();
    const QString national = nationalNumber(entry);
    // Returning early matters because setText would move the cursor to the end and drop the
    // selection even for an equal text.
    if (old == national) return;
    // The country code typed in front of the number: the text stays as typed, and the
    // entry (already in international form) is what the page gets.
    if (entry.number && QLatin1Char('+') + old == *entry.number) return;

    // The cursor can sit at either end of a selection, so the selection's far end is used instead.
    const int end = controller.hasSelectedText()
                        ? controller.selectionStart() + controller.selectedText().size()
                        : controller.cursorPosition();
    const int typed = typedCharactersBefore(old, end);
    controller.setText(national);
    // Starts from the typed count, cut to the new length, and steps back until both texts share
    // that prefix. With "138 1" replaced by "1381" and the cursor at 5, n starts at 4, where "138
    // " and "1381" differ, and settles at 3. With no common start the cursor goes to 0.
    int n = std::min(typed, static_cast<int>(national.size()));
    while (n >= 1 && old.left(n) != national.left(n)) --n;
    controller.setCursorPosition(n);
}

PhoneNumberField::PhoneNumberField(PhoneNumberFieldOptions options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      offered_(offeredPhoneCountries()),
      edit_(new QLineEdit(this)),
      countryButton_(new QToolButton(this)) {
    setObjectName(QStringLiteral("phoneNumberFieldBox"));
    edit_->setObjectName(QStringLiteral("phone_field"));
    edit_->setAccessibleName(options_.hint);
    // QLineEdit cuts text set from code to this length as well, not just typed text.
    edit_->setMaxLength(kPhoneMaxLength);
    edit_->setInputMethodHints(Qt::ImhDialableCharactersOnly);

    countryButton_->setObjectName(QStringLiteral("phone_country_button"));
    countryButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    countryButton_->setIconSize(kPhoneFlagSize);
    countryButton_->setFont(ui_kit::appFont(kPhoneCountryPixels));
    countryButton_->setStyleSheet(QStringLiteral(
        "QToolButton { color: #000000; background: transparent; border: none; padding: 0 4px; }"
        " QToolButton:focus, QToolButton:hover { background: rgba(0,0,0,0.071); }"));
    countryButton_->setEnabled(options_.enabled);

    const auto decoration = ui_kit::themedInputDecoration(ui_kit::currentTheme(), options_.hint,
                                                          std::nullopt, !options_.enabled);
    QWidget* box = ui_kit::decoratedField(edit_, decoration, nullptr, countryButton_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);

    setEntry(options_.entry);
    connect(edit_, &QLineEdit::textEdited, this, &PhoneNumberField::onEdited);
    connect(edit_, &QLineEdit::returnPressed, this, [this] {
        if (options_.onSubmitted) options_.onSubmitted(edit_->text());
    });
    connect(countryButton_, &QToolButton::clicked, this,
            [this] { core::spawnGuarded(chooseCountry()); });
}

// The result points into offered_, so it is good only while that list is unchanged; callers copy
// it into country_. Only the argument is upper-cased, so "cn" finds an offered "CN".
const PhoneCountry* PhoneNumberField::offeredByIso(const std::optional<QString>& isoCode) const {
    if (!isoCode) return nullptr;
    for (const PhoneCountry& country : offered_) {
        if (country.isoCode == isoCode->toUpper()) return &country;
    }
    return nullptr;
}

const PhoneCountry* PhoneNumberField::offeredByDial(const std::optional<QString>& dialCode) const {
    if (!dialCode) return nullptr;
    const auto iso = isoCodeForDialCode(*dialCode);
    // Several countries can share a dial code. The one isoCodeForDialCode names comes first, and
    // the list's order decides only when that one is not offered.
    if (const PhoneCountry* first = offeredByIso(iso)) return first;
    for (const PhoneCountry& country : offered_) {
        if (country.dialCode == *dialCode) return &country;
    }
    return nullptr;
}

// The country is found by ISO code, then by dial code, then as the first one offered, which needs
// a list that is not empty. entry_ keeps the entry as given even when country_ falls back, and
// runCountryCheck relies on that to see the original country.
void PhoneNumberField::setEntry(const PhoneEntry& entry) {
    const PhoneCountry* country = offeredByIso(entry.isoCode);
    if (!country) country = offeredByDial(entry.dialCode);
    if (!country) country = &offered_.first();
    country_ = *country;
    entry_ = entry;
    edit_->setText(nationalNumber(entry));
    showCountry();
}

bool PhoneNumberField::selectCountry(const QString& isoCode) {
    const PhoneCountry* country = offeredByIso(isoCode);
    if (!country) return false;
    country_ = *country;
    showCountry();
    // The typed number now belongs to the new country.
    onEdited();
    return true;
}

QCoro::Task<> PhoneNumberField::chooseCountry() {
    // The widget may be destroyed while the selector is open, so members are touched after the
    // co_await only once `self` is known to be alive.
    QPointer<PhoneNumberField> self(this);
    QPointer<core::Navigator> navigator = options_.navigator;
    if (!navigator) {
        if (core::AppRouter* router = core::AppRouter::current()) {
            navigator = &router->rootNavigator();
        }
    }
    // Checked here as well as on the button, since chooseCountry is public and can be called
    // without a click.
    if (!navigator || !options_.enabled) co_return;
    const auto picked = co_await pickPhoneCountry(*navigator, offered_, country_.isoCode);
    if (!self || !picked) co_return;
    selectCountry(*picked);
}

bool PhoneNumberField::runCountryCheck() {
    const auto replaced = countryCheckedPhoneEntry(entry_);
    if (!replaced) return false;
    setEntry(*replaced);
    // Removes the text setEntry has just shown. No onChanged call comes from this, so a caller
    // that gets true has to fetch the new entry itself.
    edit_->clear();
    return true;
}

PhoneEntry PhoneNumberField::readEntry() const {
    return phoneEntryForInput(edit_->text(), country_);
}

void PhoneNumberField::onEdited() {
    const PhoneEntry entry = readEntry();
    // The entry is read before the field is rewritten, and the callback runs last, so a page that
    // looks at edit() or entry() inside it finds the new state.
    onPhoneInputChanged(*edit_, entry);
    entry_ = entry;
    if (options_.onChanged) options_.onChanged(entry_);
}

void PhoneNumberField::showCountry() {
    const QImage flag =
        phoneCountryFlag(country_.isoCode)
            .scaled(kPhoneFlagSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    countryButton_->setIcon(QIcon(QPixmap::fromImage(flag)));
    countryButton_->setText(country_.dialCode);
    const QString name = phoneCountryName(country_.isoCode, core::translatorOf(this).language());
    countryButton_->setAccessibleName(QStringLiteral("%1 %2").arg(name, country_.dialCode));
    countryButton_->setToolTip(name);
}

}  // namespace kestro::account
