#include "app/connection/pages/routing_mode_page.h"

#include "app/connection/pages/domain_rules_editor.h"
#include "app/connection/pages/routing_mode_page_state.h"
#include "app/connection/pages/routing_rules_panel.h"
#include "app/connection/routing_modes.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/link_opener.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro::connection {

namespace {

constexpr uint kRoutingInfoGlyph = ui_kit::icons::kInfoOutline;
constexpr uint kRoutingPopupGlyph = ui_kit::icons::kAltRoute;
constexpr int kRoutingInfoSize = 18;
constexpr int kRoutingPopupIconSize = 48;

QString routingText(const QString& key, const QString& fallback = {}) {
    core::TranslateOptions options;
    options.fallback = fallback;
    return core::Translator::instance().translate(key, options);
}

}  // namespace

RoutingModePage::RoutingModePage(VpnController* controller, QWidget* parent)
    : QWidget(parent),
      state_(new RoutingModePageState(controller, this)),
      column_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("routingModePage"));
    column_->setContentsMargins(0, 0, 0, 0);
    state_->initRoutingModePage();
    connect(state_, &RoutingModePageState::changed, this, &RoutingModePage::rebuild);
    connect(&core::Translator::instance(), &core::Translator::changed, this,
            &RoutingModePage::rebuild);
    if (auto* vpn = state_->controller()) {
        connect(vpn, &VpnController::changed, this, [this] {
            auto* current = state_->controller();
            if (current && tunnelMethodName(*current) != markedMode_) rebuild();
        });
    }
    rebuild();
}

QStringList RoutingModePage::shownModes() const { return shownModes_; }

QString RoutingModePage::markedMode() const { return markedMode_; }

void RoutingModePage::rebuild() {
    // The rule editor lives on across rebuilds while it edits the same mode: what the person
    // typed, the error shown and the logos still loading stay.
    DomainRulesEditor* kept = panel_ ? panel_->takeEditor() : nullptr;
    if (content_) {
        content_->hide();
        content_->deleteLater();  // a row of the old page may be inside its own signal
    }
    panel_ = nullptr;
    shownModes_.clear();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 16);
    if (state_->showModes()) column->addWidget(buildModesCard());
    auto* vpn = state_->controller();
    markedMode_ = vpn ? tunnelMethodName(*vpn) : QString();
    if (vpn && splitFlags().splitModeConfigurable && routingScope(*vpn) == QLatin1String("split")) {
        QPointer<RoutingModePageState> state(state_);
        panel_ = new RoutingRulesPanel(
            markedMode_, state_->showModes(),
            [state] {
                if (state) state->toggleShowModes();
            },
            vpn, body, kept);
        kept = nullptr;
        column->addWidget(panel_);
    }
    if (kept) kept->deleteLater();
    column->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("routingModeScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    ui_kit::AppPageOptions options;
    options.titleText = routingText(QStringLiteral("routing_mode_title"));
    auto* page = new ui_kit::AppPage(scroll, options);
    content_ = page;
    column_->addWidget(page);
}

QWidget* RoutingModePage::buildModesCard() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("routingModesCard"));
    auto* column = new QVBoxLayout(card);
    auto* header = new QHBoxLayout;
    auto* label =
        ui_kit::plainLabel(routingText(QStringLiteral("split_routing_mode_select_label")), card);
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    header->addWidget(label, 1);
    if (state_->readMoreAvailable() == std::optional<bool>(true)) {
        auto* info = new QToolButton(card);
        info->setObjectName(QStringLiteral("routingReadMore"));
        info->setAutoRaise(true);
        info->setFont(ui_kit::MaterialIcons::font(kRoutingInfoSize));
        info->setText(ui_kit::MaterialIcons::glyph(kRoutingInfoGlyph).value_or(QString()));
        info->setToolTip(routingText(QStringLiteral("routing_mode_read_more")));
        info->setAccessibleName(info->toolTip());
        connect(info, &QToolButton::clicked, this, [this] {
            engagement::OpenLinkOptions options;
            options.context = this;
            core::spawnGuarded([](QCoro::Task<bool> opening) -> QCoro::Task<> {
                co_await opening;
            }(engagement::openLink(core::RemoteConfig::current().value(
                                                                 "routing_mode_read_more_link"),
                                                             std::move(options))));
        });
        header->addWidget(info);
    }
    column->addLayout(header);

    auto* vpn = state_->controller();
    const QString current = vpn ? tunnelMethodName(*vpn) : QString();
    const QColor accent = ui_kit::themeAccentColor(ui_kit::currentTheme());
    auto* group = new QButtonGroup(card);
    shownModes_.clear();
    for (const auto& [name, info] : availableTunnelModes()) {
        if (!info.isAvailable()) continue;
        shownModes_ << name;
        const QString key =
            info.defaultTranslationKey.isEmpty() ? name : info.defaultTranslationKey;
        auto* row = new QWidget(card);
        row->setObjectName(QStringLiteral("routingModeRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        auto* radio = new QRadioButton(row);
        radio->setObjectName(QStringLiteral("routingMode_") + name);
        radio->setChecked(name == current);
        const QString title = routingText(key + QStringLiteral("_mode"));
        radio->setAccessibleName(title);
        group->addButton(radio);
        line->addWidget(radio, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        auto* heading = ui_kit::plainLabel(title, row);
        heading->setStyleSheet(
            name == current ? QStringLiteral("font-weight: bold; color: %1;").arg(accent.name())
                            : QStringLiteral("font-weight: bold;"));
        auto* description =
            ui_kit::plainLabel(routingText(key + QStringLiteral("_mode_desc"), QString()), row);
        description->setWordWrap(true);
        // Dimmed: the look's text colour at the secondary texts' opacity.
        description->setStyleSheet(
            QStringLiteral("color: %1; font-size: 11px;")
                .arg(ui_kit::cssColor(ui_kit::secondaryTextStyle(ui_kit::currentTheme()).color)));
        texts->addWidget(heading);
        texts->addWidget(description);
        line->addLayout(texts, 1);
        const QString mode = name;
        connect(radio, &QRadioButton::clicked, this, [this, mode] { chooseMode(mode); });
        column->addWidget(row);
    }
    return card;
}

void RoutingModePage::chooseMode(const QString& name) {
    // The state's change draws the page again.
    if (!state_->selectTunnelMode(name)) return;
    if (!state_->popupDue()) return;
    core::spawnGuarded(showRoutingModePopup());
}

QCoro::Task<> RoutingModePage::showRoutingModePopup() {
    QPointer<RoutingModePage> self(this);
    auto* router = core::AppRouter::current();
    if (!router) co_return;
    auto options = routingModePopupOptions(state_);
    auto showing = ui_kit::showAppDialog(router->rootNavigator(), std::move(options));
    co_await showing;
    if (!self) co_return;
    state_->countRouteModePopup();
}

ui_kit::AppDialogOptions routingModePopupOptions(RoutingModePageState* state) {
    const QColor accent = ui_kit::themeAccentColor(ui_kit::currentTheme());
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::MaterialIcons::label(kRoutingPopupGlyph, kRoutingPopupIconSize, accent);
    options.title = routingText(QStringLiteral("routing_mode_title"));
    options.message = routingText(QStringLiteral("routing_mode_body"));
    options.buttonLabel = routingText(QStringLiteral("confirm"));
    options.checkboxValue = state ? state->notShowAgain() : false;
    options.checkboxLabel = routingText(QStringLiteral("not_show_again"));
    QPointer<RoutingModePageState> alive(state);
    options.onCheckboxChanged = [alive](bool on) {
        if (alive) alive->setNotShowAgain(on);
    };
    return options;
}

}  // namespace kestro::connection
