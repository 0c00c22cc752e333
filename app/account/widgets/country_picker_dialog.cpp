/*
 * Shows a searchable list of countries as a dialog card and hands the chosen ISO code to the
 * coroutine that opened it. The constructor adds one row per country and keeps the localized names
 * beside them; searching hides rows instead of removing them, so a row number stays a valid index
 * into both countries_ and names_. A click, an activation and Enter in the search box all end in
 * choose, which closes the overlay with the code. pickPhoneCountry waits for that result and turns
 * it into an optional.
 */
#include "app/account/widgets/country_picker_dialog.h"

#include "app/core/config/translator.h"
#include "app/core/routing/navigator.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/dialog_overlay.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QVBoxLayout>

namespace kestro::account {

namespace {

constexpr int kPickerHeight = 520;
constexpr int kPickerSpacing = 12;
constexpr int kPickerRowPixels = 16;
constexpr QSize kPickerFlagSize(24, 16);
// Rows carry their ISO code under this role, because the visible text holds just the name and the
// dial code.
constexpr int kIsoRole = Qt::UserRole;
// The list sits on white in both looks: the light look's focus shade.
constexpr QRgb kPickerSelectedColor = 0x12000000;

// Drops everything but digits: "+49 30" becomes "4930". The caller compares lengths to notice what
// was dropped.
QString pickerDigits(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit()) digits.append(c);
    }
    return digits;
}

// The aspect ratio is ignored so that flags of different proportions fill the same 24 by 16 box
// and the names line up.
QIcon pickerFlagIcon(const QString& isoCode) {
    return QIcon(QPixmap::fromImage(phoneCountryFlag(isoCode).scaled(
        kPickerFlagSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

}  // namespace

CountryPickerDialog::CountryPickerDialog(QList<PhoneCountry> countries, const QString& selectedIso,
                                         QWidget* parent)
    : QWidget(parent),
      countries_(std::move(countries)),
      search_(new QLineEdit),
      list_(new QListWidget) {
    setObjectName(QStringLiteral("countryPickerDialog"));
    // The insets above and below the card are added here, so the card itself keeps the full picker
    // height.
    setFixedHeight(kPickerHeight + 2 * ui_kit::kDialogInsetY);
    const core::Translator& translator = core::translatorOf(this);
    const QString language = translator.language();

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("countryPickerFrame"));
    ui_kit::DialogOverlay::markCard(frame);
    frame->setStyleSheet(
        QStringLiteral("#countryPickerFrame { background: #FFFFFF; border-radius: 12px; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(ui_kit::kDialogInsetX, ui_kit::kDialogInsetY, ui_kit::kDialogInsetX,
                              ui_kit::kDialogInsetY);
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(kPickerSpacing, kPickerSpacing, kPickerSpacing, kPickerSpacing);
    column->setSpacing(kPickerSpacing);

    const QString searchLabel = translator.translate(QStringLiteral("country_dial_code_search"));
    search_->setObjectName(QStringLiteral("country_search_field"));
    search_->setAccessibleName(searchLabel);
    // The field was made without a parent, so the frame takes ownership of it here.
    search_->setParent(frame);
    column->addWidget(ui_kit::decoratedField(
        search_, ui_kit::themedInputDecoration(ui_kit::currentTheme(), searchLabel)));

    list_->setObjectName(QStringLiteral("country_list"));
    list_->setParent(frame);
    list_->setAccessibleName(searchLabel);
    list_->setIconSize(kPickerFlagSize);
    list_->setFont(ui_kit::appFont(kPickerRowPixels));
    list_->setStyleSheet(
        QStringLiteral("QListWidget { background: transparent; border: none; color: #000000; }"
                       " QListWidget::item { padding: 6px; color: #000000; }"
                       " QListWidget::item:selected { background: %1; color: #000000; }")
            .arg(ui_kit::cssColor(QColor::fromRgba(kPickerSelectedColor))));
    // Reads the member, since the constructor's parameter has already been moved from. Names and
    // rows are appended in step, which filter relies on when it looks both up by row.
    for (const PhoneCountry& country : countries_) {
        const QString name = phoneCountryName(country.isoCode, language);
        names_.append(name);
        auto* item = new QListWidgetItem(pickerFlagIcon(country.isoCode),
                                         QStringLiteral("%1  %2").arg(name, country.dialCode));
        item->setData(kIsoRole, country.isoCode);
        list_->addItem(item);
        // A code that matches no country leaves the list without a current row, and the scroll at
        // the end is then skipped.
        if (country.isoCode == selectedIso) list_->setCurrentItem(item);
    }
    column->addWidget(list_, 1);

    connect(search_, &QLineEdit::textChanged, this, &CountryPickerDialog::filter);
    connect(list_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { choose(item->data(kIsoRole).toString()); });
    // Whether a single click activates a row depends on the platform style, so clicks are
    // connected as well.
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { choose(item->data(kIsoRole).toString()); });
    // Enter in the search box takes the first country it leaves.
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        // With an empty search this takes the top row, even if another country is preselected.
        // When the search hides every row, nothing is chosen and the dialog stays open.
        for (int row = 0; row < list_->count(); ++row) {
            if (!list_->item(row)->isHidden()) {
                choose(list_->item(row)->data(kIsoRole).toString());
                return;
            }
        }
    });
    if (list_->currentItem()) list_->scrollToItem(list_->currentItem());
    search_->setFocus(Qt::OtherFocusReason);
}

QStringList CountryPickerDialog::shownCodes() const {
    QStringList codes;
    for (int row = 0; row < list_->count(); ++row) {
        if (!list_->item(row)->isHidden())
            codes.append(list_->item(row)->data(kIsoRole).toString());
    }
    return codes;
}

// Names match on any part, the ISO code just as a whole: "de" finds a country with the code DE,
// and also Sweden through its English name. An empty or blank query finds every country.
bool CountryPickerDialog::matchesSearch(const PhoneCountry& country, const QString& localName,
                                        const QString& query) {
    const QString wanted = query.trimmed();
    if (wanted.isEmpty()) return true;
    if (localName.contains(wanted, Qt::CaseInsensitive) ||
        country.englishName.contains(wanted, Qt::CaseInsensitive) ||
        country.isoCode.compare(wanted, Qt::CaseInsensitive) == 0) {
        return true;
    }
    // The length check lets a query count as a dial code only if it is all digits after an
    // optional leading "+". "+4" leaves "4" and finds "+49" and "+44", while "4 9" has three
    // characters but two digits and fails. A lone "+" has no digits and finds nothing here.
    const QString digits = pickerDigits(wanted);
    return !digits.isEmpty() && digits.size() == wanted.size() - (wanted.startsWith('+') ? 1 : 0) &&
           country.dialCode.mid(1).startsWith(digits);
}

// Depends on countries_, names_ and the list having the same length and order; sorting or removing
// rows would pair them wrongly.
void CountryPickerDialog::filter(const QString& query) {
    for (int row = 0; row < list_->count(); ++row) {
        list_->item(row)->setHidden(!matchesSearch(countries_.at(row), names_.at(row), query));
    }
}

void CountryPickerDialog::choose(const QString& isoCode) {
    // A click may also count as an activation.
    if (chosen_) return;
    // Set before closing, so that a second signal for the same click finds it and cannot close the
    // overlay again.
    chosen_ = true;
    ui_kit::DialogOverlay::closeFrom(this, QVariant(isoCode));
}

// The countries and the code are taken by value because they must live in the coroutine; the
// navigator is a reference and has to outlive the wait.
QCoro::Task<std::optional<QString>> pickPhoneCountry(core::Navigator& navigator,
                                                     QList<PhoneCountry> countries,
                                                     QString selectedIso) {
    auto* dialog = new CountryPickerDialog(std::move(countries), selectedIso);
    const auto result = co_await ui_kit::DialogOverlay::present(navigator, dialog);
    // Closing without a value, or with one that is not a string, counts as no choice.
    if (!result || result->typeId() != QMetaType::QString) co_return std::nullopt;
    co_return result->toString();
}

}  // namespace kestro::account
