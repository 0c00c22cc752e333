/*
 * Shows the tunnel modes as radio rows, with a rules panel below them for the split scope. A click
 * goes to the state object; the change signals of the state and of the controller call `refresh`,
 * which reads the current values and updates rows, marks and panel. Mode rows are replaced when
 * the list of available modes differs, and the panel is made at first need. A change of language
 * sets the texts again from the keys the rows keep. After an accepted choice a popup may follow,
 * which is counted once it has closed.
 */
#include "app/connection/pages/routing_mode_page.h"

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

// A key without text shows as the key itself, as every lookup does; `fallback` replaces that.
QString routingText(const QString& key, std::optional<QString> fallback = std::nullopt) {
    // Without a fallback the option keeps its default. An empty string is a real fallback: it lets
    // a mode's missing description come out blank instead of as its key.
    core::TranslateOptions options;
    if (fallback) options.fallback = *fallback;
    return core::Translator::instance().translate(key, options);
}

}  // namespace

RoutingModePage::RoutingModePage(VpnController* controller, QWidget* parent)
    : QWidget(parent), state_(new RoutingModePageState(controller, this)) {
    setObjectName(QStringLiteral("routingModePage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    state_->initRoutingModePage();

    body_ = new QWidget;
    column_ = new QVBoxLayout(body_);
    column_->setContentsMargins(16, 8, 16, 16);
    // Creates the card, the link button and the empty column for the rows. `refresh` uses them
    // unchecked, so it must not run before this.
    column_->addWidget(buildModesCard());
    // The stretch stays last in the column; `refresh` relies on that when it inserts the panel.
    column_->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("routingModeScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body_);
    ui_kit::AppPageOptions options;
    options.titleText = routingText(QStringLiteral("routing_mode_title"));
    page_ = new ui_kit::AppPage(scroll, options);
    outer->addWidget(page_);

    connect(state_, &RoutingModePageState::changed, this, &RoutingModePage::refresh);
    connect(&core::Translator::instance(), &core::Translator::changed, this,
            &RoutingModePage::retranslate);
    if (auto* vpn = state_->controller()) {
        connect(vpn, &VpnController::changed, this, &RoutingModePage::refresh);
    }
    refresh();
}

RoutingRulesPanel* RoutingModePage::rulesPanel() const {
    // `isHidden` tells whether the panel itself was hidden, not whether it is on screen, so the
    // answer also holds before the page is shown.
    return panel_ && !panel_->isHidden() ? panel_ : nullptr;
}

QStringList RoutingModePage::shownModes() const {
    QStringList names;
    if (modesCard_->isHidden()) return names;
    for (const ModeRow& row : rows_) names << row.name;
    return names;
}

QString RoutingModePage::markedMode() const { return markedMode_; }

void RoutingModePage::refresh() {
    auto* vpn = state_->controller();
    markedMode_ = vpn ? tunnelMethodName(*vpn) : QString();
    modesCard_->setHidden(!state_->showModes());
    // An empty optional hides the button just as false does.
    readMore_->setHidden(state_->readMoreAvailable() != std::optional<bool>(true));

    QStringList names;
    QStringList keys;
    for (const auto& [name, info] : availableTunnelModes()) {
        if (!info.isAvailable()) continue;
        names << name;
        // Texts are looked up by this key, with the mode's name standing in for an empty one. The
        // two lists run in step, index for index.
        keys << (info.defaultTranslationKey.isEmpty() ? name : info.defaultTranslationKey);
    }
    // A difference in count, content or order rebuilds the rows. Otherwise the widgets stay, so a
    // mere change of the connection does not replace a radio that is in use.
    bool same = names.size() == static_cast<qsizetype>(rows_.size());
    for (std::size_t i = 0; same && i < rows_.size(); ++i) {
        same = rows_[i].name == names[qsizetype(i)] && rows_[i].key == keys[qsizetype(i)];
    }
    if (!same) buildModeRows(names, keys);
    markRows();

    const bool wantsPanel =
        vpn && splitFlags().splitModeConfigurable && routingScope(*vpn) == QLatin1String("split");
    if (wantsPanel && !panel_) {
        // The callback holds a guarded pointer, so a call after the state is gone does nothing.
        QPointer<RoutingModePageState> state(state_);
        panel_ = new RoutingRulesPanel(
            markedMode_, state_->showModes(),
            [state] {
                if (state) state->toggleShowModes();
            },
            vpn, body_);
        // Goes in just before the stretch: the card and the stretch make a count of 2, so the
        // panel lands at index 1, between them.
        column_->insertWidget(column_->count() - 1, panel_);
    }
    if (panel_) {
        // A panel that is not wanted is hidden, not deleted, and gets no updates meanwhile; it
        // catches up here before it is shown again.
        if (wantsPanel) {
            panel_->setMode(markedMode_);
            panel_->setShowModes(state_->showModes());
        }
        panel_->setHidden(!wantsPanel);
    }
}

void RoutingModePage::retranslate() {
    // The title label belongs to the page frame and is found by its object name; if there is none,
    // the title is left as it is.
    if (auto* title = page_->findChild<QLabel*>(QStringLiteral("pageTitle")))
        title->setText(routingText(QStringLiteral("routing_mode_title")));
    modesLabel_->setText(routingText(QStringLiteral("split_routing_mode_select_label")));
    readMore_->setToolTip(routingText(QStringLiteral("routing_mode_read_more")));
    readMore_->setAccessibleName(readMore_->toolTip());
    for (ModeRow& row : rows_) {
        const QString& key = row.key;
        const QString title = routingText(key + QStringLiteral("_mode"));
        row.radio->setAccessibleName(title);
        row.heading->setText(title);
        row.description->setText(routingText(key + QStringLiteral("_mode_desc"), QString()));
    }
    if (panel_) panel_->retranslate();
}

QWidget* RoutingModePage::buildModesCard() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("routingModesCard"));
    modesCard_ = card;
    auto* column = new QVBoxLayout(card);
    auto* header = new QHBoxLayout;
    modesLabel_ =
        ui_kit::plainLabel(routingText(QStringLiteral("split_routing_mode_select_label")), card);
    modesLabel_->setStyleSheet(QStringLiteral("font-weight: bold;"));
    header->addWidget(modesLabel_, 1);
    auto* info = new QToolButton(card);
    info->setObjectName(QStringLiteral("routingReadMore"));
    info->setAutoRaise(true);
    info->setFont(ui_kit::MaterialIcons::font(kRoutingInfoSize));
    info->setText(ui_kit::MaterialIcons::glyph(kRoutingInfoGlyph).value_or(QString()));
    info->setToolTip(routingText(QStringLiteral("routing_mode_read_more")));
    info->setAccessibleName(info->toolTip());
    info->hide();  // until the link is known to open
    connect(info, &QToolButton::clicked, this, [this] {
        // The link is looked up at the click, so the configuration of that moment counts, not the
        // one the page was built with.
        engagement::OpenLinkOptions options;
        options.context = this;
        // The lambda captures nothing and takes the task as a parameter, which the coroutine frame
        // keeps, so nothing it needs dies with the temporary lambda. It awaits the `bool` result
        // and drops it.
        core::spawnGuarded([](QCoro::Task<bool> opening) -> QCoro::Task<> {
            co_await opening;
        }(engagement::openLink(core::RemoteConfig::current().value("routing_mode_read_more_link"),
                                                         std::move(options))));
    });
    readMore_ = info;
    header->addWidget(info);
    column->addLayout(header);
    rowsColumn_ = new QVBoxLayout;
    rowsColumn_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(rowsColumn_);
    group_ = new QButtonGroup(card);
    return card;
}

void RoutingModePage::buildModeRows(const QStringList& names, const QStringList& keys) {
    for (ModeRow& old : rows_) {
        // Leaves the group at once, because deletion waits for the event loop and the old radio
        // would until then still take part in the exclusive choice.
        group_->removeButton(old.radio);
        old.row->hide();
        old.row->deleteLater();  // its radio may be inside its own signal
    }
    rows_.clear();
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        // `names` and `keys` must be equally long, since one index serves both.
        const QString& key = keys[i];
        auto* row = new QWidget(modesCard_);
        row->setObjectName(QStringLiteral("routingModeRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        auto* radio = new QRadioButton(row);
        radio->setObjectName(QStringLiteral("routingMode_") + name);
        const QString title = routingText(key + QStringLiteral("_mode"));
        radio->setAccessibleName(title);
        group_->addButton(radio);
        line->addWidget(radio, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        auto* heading = ui_kit::plainLabel(title, row);
        heading->setObjectName(QStringLiteral("routingModeTitle"));
        auto* description =
            ui_kit::plainLabel(routingText(key + QStringLiteral("_mode_desc"), QString()), row);
        description->setObjectName(QStringLiteral("routingModeDescription"));
        description->setWordWrap(true);
        // Dimmed: the look's text colour at the secondary texts' opacity.
        description->setStyleSheet(
            QStringLiteral("color: %1; font-size: 11px;")
                .arg(ui_kit::cssColor(ui_kit::secondaryTextStyle(ui_kit::currentTheme()).color)));
        texts->addWidget(heading);
        texts->addWidget(description);
        line->addLayout(texts, 1);
        // `clicked` comes from a press and not from `setChecked`, so marking the rows cannot
        // choose a mode. The name is captured by value, because `name` refers into the caller's
        // list.
        connect(radio, &QRadioButton::clicked, this, [this, name] { chooseMode(name); });
        rowsColumn_->addWidget(row);
        rows_.push_back(ModeRow{name, key, row, radio, heading, description});
    }
}

void RoutingModePage::markRows() {
    const QColor accent = ui_kit::themeAccentColor(ui_kit::currentTheme());
    // Not exclusive while marking, so that no row stays marked when none is the current one.
    group_->setExclusive(false);
    for (ModeRow& row : rows_) {
        const bool current = row.name == markedMode_;
        row.radio->setChecked(current);
        const QString style =
            current ? QStringLiteral("font-weight: bold; color: %1;").arg(accent.name())
                    : QStringLiteral("font-weight: bold;");
        // Setting a style sheet makes Qt restyle the label, so an unchanged one is left alone;
        // `refresh` comes through here on each change of the connection.
        if (row.heading->styleSheet() != style) row.heading->setStyleSheet(style);
    }
    group_->setExclusive(true);
}

void RoutingModePage::chooseMode(const QString& name) {
    // The state's change brings the page along.
    if (!state_->selectTunnelMode(name)) return;
    // Asked after the state has accepted the mode; a refused choice has already returned and
    // brings no popup.
    if (!state_->popupDue()) return;
    core::spawnGuarded(showRoutingModePopup());
}

QCoro::Task<> RoutingModePage::showRoutingModePopup() {
    // The page may be destroyed while the dialog is open. The guard is taken before the wait and
    // checked after it, ahead of `state_`, which is a member of the page.
    QPointer<RoutingModePage> self(this);
    auto* router = core::AppRouter::current();
    // Without a router nothing is shown and nothing is counted.
    if (!router) co_return;
    auto options = routingModePopupOptions(state_);
    auto showing = ui_kit::showAppDialog(router->rootNavigator(), std::move(options));
    co_await showing;
    if (!self) co_return;
    // Comes after the wait, so the popup counts when it has closed, not when it opens.
    state_->countRouteModePopup();
}

// A null state is allowed: the box then starts unticked, and ticking it stores nothing.
ui_kit::AppDialogOptions routingModePopupOptions(RoutingModePageState* state) {
    const QColor accent = ui_kit::themeAccentColor(ui_kit::currentTheme());
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::MaterialIcons::label(kRoutingPopupGlyph, kRoutingPopupIconSize, accent);
    options.title = routingText(QStringLiteral("routing_mode_title"));
    options.message = routingText(QStringLiteral("routing_mode_body"));
    options.buttonLabel = routingText(QStringLiteral("confirm"));
    options.checkboxValue = state ? state->notShowAgain() : false;
    options.checkboxLabel = routingText(QStringLiteral("not_show_again"));
    // The dialog is shown by the root navigator and not by the page, so its callback must cope
    // with a state that is already gone.
    QPointer<RoutingModePageState> alive(state);
    options.onCheckboxChanged = [alive](bool on) {
        if (alive) alive->setNotShowAgain(on);
    };
    return options;
}

}  // namespace kestro::connection
