/*
 * Lets the user follow the detected country or pick one by hand from a searchable sheet.
 * CountryPage draws a checkbox and a country row; the checkbox goes through setCountryAutomatic,
 * and the row opens a CountryPickerSheet in the dialog overlay. The sheet lists what
 * matchingCountries returns and hands the picked code to Translator::setManualCountry. The page
 * keeps no copy of the setting: each rebuild reads core::countryValues and the translator afresh,
 * and runs on the translator's changed signal and after a checkbox click.
 */
#include "app/ui_kit/pages/country_page.h"

#include "app/connection/vpn_controller.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/language_values.h"
#include "app/core/config/country_list.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/service/public_ip.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/country_choice.h"
#include "app/ui_kit/dialog_overlay.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/pages/settings_row.h"
#include "app/ui_kit/theme_images.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kestro::ui_kit {

namespace {
constexpr int kCountryPadding = 20;
constexpr int kCountryGap = 10;
constexpr int kCountrySheetRadius = 20;
constexpr quint32 kCountryFailedTitle = 0xFFFBC02D;
constexpr uint kCountrySearchIcon = icons::kSearch;
constexpr int kCountrySearchIconSize = 18;
constexpr int kCountrySearchIconSide = 20;

// Changes no setting. The dialog needs the router's root navigator, so without a current router
// nothing is shown.
QCoro::Task<> explainConnectedCountry() {
    auto* router = core::AppRouter::current();
    if (!router) co_return;
    const auto& translator = core::Translator::instance();
    AppDialogOptions options;
    options.icon = alertIcon();
    options.title = translator.translate(QStringLiteral("country_fetch_failed"));
    options.titleColor = QColor::fromRgba(kCountryFailedTitle);
    options.message = translator.translate(QStringLiteral("country_vpn_connected"));
    auto shown = showAppDialog(router->rootNavigator(), std::move(options));
    const auto closed = co_await shown;
    Q_UNUSED(closed);
}

QCoro::Task<> showCountryPicker() {
    auto* router = core::AppRouter::current();
    if (!router) co_return;
    auto shown = DialogOverlay::present(router->rootNavigator(), new CountryPickerSheet);
    const auto closed = co_await shown;
    Q_UNUSED(closed);
}

}  // namespace

// Turning automatic off is handled before the connection check, so it works while connected too.
// Only the path that turns it on can end without a change.
void setCountryAutomatic(bool automatic, connection::VpnController* controller) {
    if (!automatic) {
        clearManualCountry(false);
        return;
    }
    // This return comes before clearManualCountry(true), so a refused request leaves the stored
    // choice untouched. A null controller counts as not connected.
    if (controller && controller->connected) {
        core::spawnGuarded(explainConnectedCountry());
        return;
    }
    clearManualCountry(true);
    // A country that was detected earlier is applied at once; the public address is looked up only
    // when there is none.
    const QString detected = core::countryValues.get().detectedCountry;
    if (!detected.isEmpty()) {
        core::Translator::instance().setManualCountry(detected);
        return;
    }
    if (auto lookup = service::PublicIpLookup::current()) {
        // The lookup is passed as a parameter instead of being captured: a coroutine keeps its
        // parameters in its own frame, while captures live in the lambda object, which is gone
        // once this statement ends. The shared_ptr copy keeps the lookup alive until the refresh
        // has finished.
        core::spawnGuarded([](std::shared_ptr<service::PublicIpLookup> held) -> QCoro::Task<> {
            auto refresh = held->refreshPublicIp();
            co_await refresh;
        }(lookup));
    }
}

// Names match on any part, codes only as a whole. For a country with code DE, typing "de" matches
// the code, and also finds a name such as Sweden; typing "d" matches names alone. Surrounding
// spaces are dropped first, so a search of blanks counts as empty and keeps the full list.
QList<QPair<QString, QString>> matchingCountries(const QString& search) {
    const QString language = core::Translator::instance().language();
    const QString wanted = search.trimmed();
    QList<QPair<QString, QString>> found;
    for (const auto& country : core::countryList()) {
        const QString name = core::countryName(country.code, language);
        if (!wanted.isEmpty() && !name.contains(wanted, Qt::CaseInsensitive) &&
            !country.english.contains(wanted, Qt::CaseInsensitive) &&
            country.code.compare(wanted, Qt::CaseInsensitive) != 0) {
            continue;
        }
        found.append({country.code, name});
    }
    return found;
}

CountryPickerSheet::CountryPickerSheet(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("countryPicker"));
    DialogOverlay::markSheet(this);
    // Leaves the corners outside the rounded shape drawn by paintEvent see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumSize(380, 520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kCountrySheetRadius, kCountrySheetRadius, kCountrySheetRadius, 10);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("countrySearch"));
    const QString label = core::Translator::instance().translate(QStringLiteral("search_label"));
    search_->setPlaceholderText(label);
    search_->setAccessibleName(label);
    search_->setClearButtonEnabled(true);
    // Without a glyph for this code the field simply has no leading icon.
    if (MaterialIcons::glyph(kCountrySearchIcon)) {
        auto* searchIcon = search_->addAction(
            QIcon(MaterialIcons::pixmap(kCountrySearchIcon, kCountrySearchIconSize, Qt::black,
                                        kCountrySearchIconSide)),
            QLineEdit::LeadingPosition);
        searchIcon->setText(label);
    }
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("countryList"));
    list_->setAccessibleName(label);
    column->addWidget(search_);
    column->addWidget(list_, 1);
    connect(search_, &QLineEdit::textChanged, this, &CountryPickerSheet::fill);
    // The displayed name depends on the current language, so the choice is read from the code that
    // fill stored under UserRole. The country is set before the sheet closes with true.
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        core::Translator::instance().setManualCountry(item->data(Qt::UserRole).toString());
        DialogOverlay::closeFrom(this, QVariant(true));
    });
    // Qt activates an item on Enter or, depending on the platform style, on a double click.
    // Forwarding clicks makes a single click pick a country too.
    connect(list_, &QListWidget::itemClicked, list_, &QListWidget::itemActivated);
    // Shows the full list before anything is typed. It has to come after list_ is created, because
    // fill writes to it.
    fill({});
}

// Items built with list_ as their parent append themselves and belong to the list, so clear() also
// deletes those of the previous search.
void CountryPickerSheet::fill(const QString& search) {
    list_->clear();
    for (const auto& [code, name] : matchingCountries(search)) {
        auto* item = new QListWidgetItem(name, list_);
        item->setData(Qt::UserRole, code);
    }
}

void CountryPickerSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF area = rect();
    // The shape reaches 20 pixels below the widget, so its lower curves are clipped and only the
    // top corners look round. At a height of 520 it ends at 540, and its bottom curves start at
    // 520, just out of view.
    path.addRoundedRect(area.adjusted(0, 0, 0, kCountrySheetRadius), kCountrySheetRadius,
                        kCountrySheetRadius);
    painter.fillPath(path, currentTheme().surfaceColor());
}

CountryPage::CountryPage(connection::VpnController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setObjectName(QStringLiteral("countryPage"));
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    // rebuild casts content_->layout() to QVBoxLayout, so this column must be in place before the
    // first call and must keep that type.
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(kCountryPadding, kCountryPadding, kCountryPadding, kCountryPadding);
    column->setSpacing(kCountryGap);
    AppPageOptions options;
    options.titleText = core::Translator::instance().translate(QStringLiteral("country_title"));
    auto* page = new AppPage(content_, std::move(options), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    connect(&core::Translator::instance(), &core::Translator::changed, this, &CountryPage::rebuild);
    rebuild();
}

void CountryPage::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(content_->layout());
    // takeAt hands over ownership of the layout item, so it is deleted here; the stretch has an
    // item but no widget. Widgets go through deleteLater because a rebuild may be reached while
    // one of them is still emitting a signal.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    const auto& translator = core::Translator::instance();
    const bool automatic = core::countryValues.get().countryAutomatic;
    auto* check =
        new QCheckBox(translator.translate(QStringLiteral("country_set_automatically")), content_);
    check->setObjectName(QStringLiteral("countryAutomatic"));
    check->setChecked(automatic);
    check->setStyleSheet(QStringLiteral("QCheckBox { padding: 14px 16px; } "
                                        "QCheckBox::indicator:checked { background: %1; }")
                             .arg(currentTheme().accentColor().name(QColor::HexArgb)));
    // The handler holds a guarded pointer, which reads as null once the controller is destroyed;
    // setCountryAutomatic accepts that.
    QPointer<connection::VpnController> controller = controller_;
    // Uses clicked, not toggled: setChecked above emits toggled as well, and only a user's action
    // should change the setting.
    connect(check, &QCheckBox::clicked, this, [this, controller](bool value) {
        setCountryAutomatic(value, controller.data());
        // Queued so that the checkbox is not replaced inside its own click handler. The rebuild
        // also sets the tick from the stored value again, which takes it back when the request was
        // refused during a connection.
        QMetaObject::invokeMethod(this, &CountryPage::rebuild, Qt::QueuedConnection);
    });
    column->addWidget(check);
    auto* row = new SettingsRow(translator.translateFirstOf({QStringLiteral("setting_country"),
                                                             QStringLiteral("menu_country")}),
                                translator.countryDisplayName(), settingsValueColor(), !automatic,
                                content_);
    row->setObjectName(QStringLiteral("countryRow"));
    connect(row, &SettingsRow::activated, this, [] { core::spawnGuarded(showCountryPicker()); });
    column->addWidget(row);
    column->addStretch(1);
}

}  // namespace kestro::ui_kit
