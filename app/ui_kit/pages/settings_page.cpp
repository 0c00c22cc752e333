/*
 * Builds the settings screen as a scrolling column of rows that each open a route. The constructor
 * sets up the page frame once; rebuild() then fills the column from the VPN controller, the
 * translator and the remote config. A change signal from the controller or the translator runs
 * rebuild() again, which replaces the rows instead of updating them, so nothing should hold on to
 * a row across changes.
 */
#include "app/ui_kit/pages/settings_page.h"

#include "app/connection/routing_modes.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/language_values.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/open_route.h"
#include "app/engagement/page_tour.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/pages/settings_row.h"
#include "app/ui_kit/scrolling_page.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace kestro::ui_kit {

namespace {
constexpr int kSettingsPadding = 20;
constexpr int kSettingsRowGap = 10;
}  // namespace

// "us|de" with country "de" gives the pieces "US" and "DE" and hides the row. Pieces are not
// trimmed, so "US | DE" matches neither country. An empty value yields one empty piece, which
// matches only an empty country.
bool countryRowHidden(const QString& configValue, const QString& countryInForce) {
    const QStringList pieces = configValue.toUpper().split(QLatin1Char('|'));
    return pieces.contains(QStringLiteral("ALL")) || pieces.contains(countryInForce.toUpper());
}

QColor routingValueColor(bool globalScope, bool dark) {
    if (globalScope) return QColor::fromRgba(dark ? 0xFFF76525 : 0xFFF8B500);
    return QColor::fromRgba(dark ? 0xFF0EBA6C : 0xFFEB363A);
}

QString routingModeValue(connection::VpnController& controller) {
    const QString name = connection::tunnelMethodName(controller);
    // Held in a local so that a pointer into the list stays valid while the key is read below.
    const auto modes = connection::availableTunnelModes();
    const auto* mode = connection::findTunnelMode(modes, name);
    // An unknown mode, or one without a key of its own, falls back to its name: "auto" would look
    // up "auto_mode".
    const QString key =
        mode && !mode->defaultTranslationKey.isEmpty() ? mode->defaultTranslationKey : name;
    return core::Translator::instance().translate(key + QStringLiteral("_mode"));
}

SettingsPage::SettingsPage(connection::VpnController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    setObjectName(QStringLiteral("settingsPage"));
    ScrollingPageLook look;
    look.title = core::Translator::instance().translate(QStringLiteral("setting_title"));
    look.padding = QMargins(kSettingsPadding, kSettingsPadding, kSettingsPadding, kSettingsPadding);
    look.spacing = kSettingsRowGap;
    look.scrollName = QStringLiteral("settingsList");
    content_ = buildScrollingPage(this, look).content;
    connect(&core::Translator::instance(), &core::Translator::changed, this,
            &SettingsPage::rebuild);
    if (controller_) {
        connect(controller_, &connection::VpnController::changed, this, &SettingsPage::rebuild);
    }
    rebuild();
    // Started after rebuild(), so the rows already exist when the tour begins.
    core::spawnGuarded(engagement::showPageTour(QStringLiteral("setting"), this));
}

void SettingsPage::addRow(const QString& name, const QString& heading, const QString& value,
                          const QColor& color, const QString& route) {
    auto* row = new SettingsRow(heading, value, color, true, content_);
    row->setObjectName(name);
    // The page, not the row, is the context for opening the route, because a rebuild can remove
    // the row meanwhile. The guarded pointer turns null if the page itself goes away.
    QPointer<QWidget> from(this);
    connect(row, &SettingsRow::activated, this,
            [route, from] { core::spawnGuarded(core::openRoute(route, from.data())); });
    content_->layout()->addWidget(row);
}

void SettingsPage::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(content_->layout());
    // Without this, every change signal would append another set of rows and another stretch.
    clearLayout(column);
    const auto& translator = core::Translator::instance();
    const bool dark = currentTheme().isDark();
    // The guarded pointer is null once the controller is destroyed; the next rebuild then leaves
    // the routing row out.
    if (controller_) {
        const bool global = connection::routingScope(*controller_) == QLatin1String("global");
        addRow(QStringLiteral("settingRoutingMode"),
               translator.translate(QStringLiteral("setting_routing_mode")),
               routingModeValue(*controller_), routingValueColor(global, dark),
               QStringLiteral("routingMode"));
    }
    addRow(QStringLiteral("settingLanguage"),
           translator.translateFirstOf(
               {QStringLiteral("setting_language"), QStringLiteral("menu_language")}),
           translator.translate(translator.language()), settingsValueColor(),
           QStringLiteral("languages"));
    const QString hidden = core::RemoteConfig::current().text("country_setting_hidden");
    if (!countryRowHidden(hidden, core::countryInForce())) {
        addRow(QStringLiteral("settingCountry"),
               translator.translateFirstOf(
                   {QStringLiteral("setting_country"), QStringLiteral("menu_country")}),
               translator.countryDisplayName(), settingsValueColor(), QStringLiteral("country"));
    }
    // Takes the spare height, so that a short list stays at the top.
    column->addStretch(1);
}

}  // namespace kestro::ui_kit
