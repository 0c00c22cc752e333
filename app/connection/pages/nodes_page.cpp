/*
 * Builds the region picker page and keeps it in step with the node list, the user and the
 * language. A change of language builds the title bar, notice and tabs anew, while a change in the
 * nodes or the user only runs syncWithModels, which adds, swaps or drops tabs in place. The tab
 * bar and the stacked views run in parallel: index i in one belongs to index i in the other. The
 * two dialogs run as coroutines on the root navigator and check that the page still lives before
 * they touch it again after a wait.
 */
#include "app/connection/pages/nodes_page.h"

#include "app/account/user_model.h"
#include "app/connection/menu_routes.h"
#include "app/connection/node_controller.h"
#include "app/connection/pages/nodes_page_state.h"
#include "app/connection/pages/notice_marquee.h"
#include "app/connection/pages/region_list.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/language_values.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/engagement/link_opener.h"
#include "app/service/api_client.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/confirm_dialog.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestro::connection {

namespace {

constexpr int kNodesNoticeHeight = 42;
constexpr int kNodesNoticeSideSpace = 20;
constexpr int kNodesNoticeTopSpace = 10;
constexpr int kNodesTabViewGap = 10;
constexpr int kNodesRefreshBarHeight = 3;
constexpr int kNodesCountryTextSize = 16;
constexpr int kNodesIconSize = 24;
constexpr int kNodesPopupIconSize = 48;
constexpr uint kNodesVipPopupIcon = ui_kit::icons::kHelpOutline;

QString nodesText(const char* key) {
    return core::Translator::instance().translate(QString::fromLatin1(key));
}

// With no client, or no entry for this request, the list counts as not loading.
bool nodesListLoading() {
    auto client = core::services().share<service::ApiClient>();  // shared: used after waits
    return client && client->freshness().inFlight.value(QStringLiteral("node_list"), false);
}

// Null when there is no current router; both dialogs then end without showing.
core::Navigator* nodesNavigator() {
    auto* router = core::AppRouter::current();
    return router ? &router->rootNavigator() : nullptr;
}

// The dialog's text with the country's name in bold wherever the text names it.
QLabel* countryMessageLabel() {
    const auto& translator = core::Translator::instance();
    const QString code = core::countryInForce();
    const QStringList pieces = countryMessagePieces(countryMessageText(translator, code));
    // Name and pieces are escaped separately because the label reads rich text: a "<" or "&" in a
    // translation would otherwise be taken as markup.
    const QString name = translator.countryDisplayName().toHtmlEscaped();
    QString html;
    // The name goes between the pieces, so n pieces hold it n - 1 times: two pieces give text,
    // bold name, text, and a single piece shows no name.
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0) html += QStringLiteral("<span style=\"font-weight:700\">%1</span>").arg(name);
        html += pieces[i].toHtmlEscaped();
    }
    auto* label = new QLabel(html);
    label->setObjectName(QStringLiteral("countryMessage"));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setStyleSheet(
        QStringLiteral("color: #000000; font-size: %1pt;").arg(kNodesCountryTextSize));
    return label;
}

}  // namespace

NodesPage::NodesPage(const QVariantMap& arguments, NodeController* nodes, account::UserModel* user,
                     QWidget* parent)
    : QWidget(parent),
      nodes_(nodes),
      user_(user),
      state_(new NodesPageState(this)),
      layout_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("nodesPage"));
    const QVariant type = arguments.value(QStringLiteral("type"));
    // The qualifier is needed, as the bare name would find the member function initialTab(). A
    // missing or null type is passed on as nullopt, which keeps it apart from an empty string.
    initialTab_ = connection::initialTab(
        type.isValid() && !type.isNull() ? std::optional<QString>(type.toString()) : std::nullopt);
    layout_->setContentsMargins(0, 0, 0, 0);
    // Runs before the connections are made, so the widgets that syncWithModels touches exist when
    // the first signal arrives.
    build();
    if (nodes_) connect(nodes_, &NodeController::changed, this, &NodesPage::syncWithModels);
    if (user_) connect(user_, &account::UserModel::changed, this, &NodesPage::syncWithModels);
    connect(&core::Translator::instance(), &core::Translator::changed, this, &NodesPage::build);
    state_->open(nodes_);
}

// Null before the tabs are built and for an index outside the stack, where QStackedWidget::widget
// returns null and the cast passes it on.
RegionList* NodesPage::regionListAt(int index) const {
    return views_ ? qobject_cast<RegionList*>(views_->widget(index)) : nullptr;
}

void NodesPage::build() {
    // Read before buildTabs replaces tabs_: a rebuild keeps the tab in view, while the first build
    // starts from initialTab_.
    const int current = tabs_ ? tabs_->currentIndex() : initialTab_;
    if (content_) {
        content_->hide();
        content_->deleteLater();  // the old page may be inside one of its signals
    }
    shownTabs_.clear();

    countryAction_ = new QToolButton;
    countryAction_->setObjectName(QStringLiteral("countryAction"));
    countryAction_->setAutoRaise(true);
    const auto icon = menuRouteIcon(QStringLiteral("country"));
    const auto glyph = icon ? ui_kit::MaterialIcons::glyph(*icon) : std::nullopt;
    countryAction_->setFont(ui_kit::MaterialIcons::font(kNodesIconSize));
    // Without an icon or a glyph the button has no text, but the tool tip and accessible name
    // still tell what it is.
    countryAction_->setText(glyph.value_or(QString()));
    countryAction_->setToolTip(nodesText("country_title"));
    countryAction_->setAccessibleName(countryAction_->toolTip());
    connect(countryAction_, &QToolButton::clicked, this,
            [this] { core::spawnGuarded(openCountryDialog()); });

    ui_kit::AppPageOptions options;
    options.titleText = nodesText("nodes_title");
    options.actions = {countryAction_};
    // The frame first and the body inside it: built in place, the body's style sheets are
    // worked out once.
    auto* page = new ui_kit::AppPage(nullptr, options, this);
    auto* body = new QWidget(page);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // buildNoticeBar sets this only when there is a text, so without the reset a rebuild that has
    // no notice would leave it pointing into the old page.
    notice_ = nullptr;
    if (QWidget* bar = buildNoticeBar()) column->addWidget(bar);
    column->addWidget(buildTabs(), 1);
    page->setBody(body);
    content_ = page;
    layout_->addWidget(page);
    syncWithModels();
    // Must follow the sync, which creates the tabs. The clamp covers a list that has shrunk: with
    // 2 tabs left, a former index of 2 becomes 1, and -1 becomes 0.
    if (tabs_->count() > 0) tabs_->setCurrentIndex(std::clamp(current, 0, tabs_->count() - 1));
}

// Returns null when the config has no notice text, and build() then adds no band at all.
QWidget* NodesPage::buildNoticeBar() {
    const auto& config = core::RemoteConfig::current();
    const QString text = config.text("nodes_notice_bar");
    if (text.isEmpty()) return nullptr;
    auto* band = new QWidget;
    band->setObjectName(QStringLiteral("nodesNoticeBar"));
    band->setFixedHeight(kNodesNoticeHeight);
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet(
        QStringLiteral("#nodesNoticeBar { background: rgba(255, 255, 255, 128); }"));
    auto* row = new QVBoxLayout(band);
    // The fixed height of 42 less 10 above and 10 below leaves 22 for the text.
    row->setContentsMargins(kNodesNoticeSideSpace, kNodesNoticeTopSpace, kNodesNoticeSideSpace,
                            kNodesNoticeTopSpace);
    notice_ = new NoticeMarquee(text, band);
    QPalette palette = notice_->palette();
    palette.setColor(QPalette::WindowText, ui_kit::currentTheme().textColor());
    notice_->setPalette(palette);
    row->addWidget(notice_);
    connect(notice_, &NoticeMarquee::tapped, this, [this] {
        // Looked up at the tap and not when the band is built, so the config in force at that
        // moment decides; with no link the tap does nothing.
        const auto link = core::RemoteConfig::current().value("nodes_notice_bar_link");
        if (!link) return;
        engagement::OpenLinkOptions options;
        options.eventType = QStringLiteral("launch_url_nodes_notice_bar");
        options.context = this;
        // This small coroutine awaits the opening and drops its bool. The task comes in as a
        // parameter and not as a capture: parameters are moved into the coroutine's frame, while
        // the captures of this temporary lambda would be gone after the first suspension.
        core::spawnGuarded([](QCoro::Task<bool> opening) -> QCoro::Task<> {
            co_await opening;
        }(engagement::openLink(link, std::move(options))));
    });
    return band;
}

QWidget* NodesPage::buildTabs() {
    auto* area = new QWidget;
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kNodesTabViewGap);
    tabs_ = new QTabBar(area);
    tabs_->setObjectName(QStringLiteral("nodesTabs"));
    tabs_->setExpanding(true);
    tabs_->setDrawBase(false);
    views_ = new QStackedWidget(area);
    views_->setObjectName(QStringLiteral("nodesTabViews"));
    refreshBar_ = new QProgressBar(area);
    refreshBar_->setObjectName(QStringLiteral("nodesRefreshBar"));
    // An equal minimum and maximum makes QProgressBar show a busy bar without a percentage.
    refreshBar_->setRange(0, 0);
    refreshBar_->setTextVisible(false);
    refreshBar_->setFixedHeight(kNodesRefreshBarHeight);
    // The bar lies over the top edge of the tab view, in the same cell.
    auto* overlay = new QGridLayout;
    overlay->setContentsMargins(0, 0, 0, 0);
    overlay->addWidget(views_, 0, 0);
    overlay->addWidget(refreshBar_, 0, 0, Qt::AlignTop);
    column->addWidget(tabs_);
    column->addLayout(overlay, 1);
    // currentChanged moves the views however the tab was changed. The popup hangs on tabBarClicked
    // instead, which setCurrentIndex in build() does not emit.
    connect(tabs_, &QTabBar::currentChanged, views_, &QStackedWidget::setCurrentIndex);
    connect(tabs_, &QTabBar::tabBarClicked, this, &NodesPage::onTabTapped);
    return area;
}

void NodesPage::syncWithModels() {
    if (!tabs_) return;
    syncTabs();
    const bool admin = isAdminUser(user_);
    countryAction_->setVisible(!countryActionHidden(
        core::RemoteConfig::current().value("country_icon_hidden"), core::countryInForce(), admin));
    // Read when the page is drawn; the list's own changes draw it again.
    refreshBar_->setVisible(nodesListLoading());
    // Bar and views share one grid cell, so the bar has to be on top of the stacking order to be
    // seen.
    refreshBar_->raise();
}

// Works position by position: a list whose type still fits is kept, another type gets a new list,
// and surplus tabs go from the end. When types A, B, C become A, C, the list at 1 is replaced and
// the one at 2 dropped, although C is still wanted. Without a controller the tabs stay as they
// are.
void NodesPage::syncTabs() {
    if (!nodes_) return;
    const std::vector<NodesTab> wanted =
        nodesPageTabs(*nodes_, user_, core::Translator::instance());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const int index = static_cast<int>(i);
        if (index >= tabs_->count()) {
            // The view goes in before its tab: adding the first tab makes it current and emits
            // currentChanged, which needs view 0 in place.
            views_->addWidget(new RegionList(wanted[i].type, nodes_, user_, views_));
            tabs_->addTab(wanted[i].label);
        } else if (regionListAt(index)->type() != wanted[i].type) {
            QWidget* old = views_->widget(index);
            // Inserting first pushes the old view to index + 1, so taking it out afterwards leaves
            // the later views at their positions.
            views_->insertWidget(index, new RegionList(wanted[i].type, nodes_, user_, views_));
            views_->removeWidget(old);
            old->deleteLater();
        }
        tabs_->setTabText(index, wanted[i].label);
    }
    while (tabs_->count() > static_cast<int>(wanted.size())) {
        const int last = tabs_->count() - 1;
        QWidget* old = views_->widget(last);
        tabs_->removeTab(last);
        // removeWidget only takes the view out of the stack and does not delete it, hence the
        // deleteLater.
        views_->removeWidget(old);
        old->deleteLater();
    }
    // The inserts and removals can shift the stack's own current index, so it is set to the tab
    // bar's again.
    views_->setCurrentIndex(tabs_->currentIndex());
    shownTabs_ = wanted;
}

void NodesPage::onTabTapped(int index) {
    // A click beside the tabs comes with index -1, which popupDueForTab turns down.
    if (popupOpen_ || !state_->popupDueForTab(index)) return;
    core::spawnGuarded(showVipPopup());
}

QCoro::Task<> NodesPage::showVipPopup() {
    QPointer<NodesPage> self(this);
    core::Navigator* navigator = nodesNavigator();
    if (!navigator) co_return;
    auto options = vipPopupOptions(state_);
    // Set before the wait, so another tap while the popup is up is turned away in onTabTapped.
    popupOpen_ = true;
    auto showing = ui_kit::showAppDialog(*navigator, std::move(options));
    co_await showing;  // every way of closing counts
    // The page may be deleted during the wait, so no member is touched before this check.
    if (!self) co_return;
    popupOpen_ = false;
    state_->popupClosed();
}

QCoro::Task<> NodesPage::openCountryDialog() {
    QPointer<NodesPage> self(this);
    core::Navigator* navigator = nodesNavigator();
    if (!navigator) co_return;
    auto options = countryDialogOptions();
    auto asking = ui_kit::showConfirmDialog(*navigator, std::move(options));
    const std::optional<bool> answer = co_await asking;
    // Only an explicit true goes on; false and an empty answer both end here.
    if (!self || answer != std::optional<bool>(true)) co_return;
    auto opening = core::openRoute(QStringLiteral("country"), this);
    co_await opening;
}

ui_kit::AppDialogOptions vipPopupOptions(NodesPageState* state) {
    const QColor accent = ui_kit::themeAccentColor(ui_kit::currentTheme());
    ui_kit::AppDialogOptions options;
    options.icon = ui_kit::MaterialIcons::label(kNodesVipPopupIcon, kNodesPopupIconSize, accent);
    options.title = nodesText("regular_vs_vip_title");
    options.titleColor = accent;
    options.message = nodesText("regular_vs_vip_body");
    options.buttonLabel = nodesText("popup_dismiss");
    options.checkboxValue = state ? state->notShowAgain() : false;
    options.checkboxLabel = nodesText("not_show_again");
    // The state is a child of the page and may go while the dialog still holds this callback; a
    // tick after that is dropped.
    QPointer<NodesPageState> alive(state);
    options.onCheckboxChanged = [alive](bool on) {
        if (alive) alive->setNotShowAgain(on);
    };
    return options;
}

ui_kit::ConfirmDialogOptions countryDialogOptions() {
    ui_kit::ConfirmDialogOptions options;
    options.title = nodesText("country_title");
    options.content = {countryMessageLabel()};
    options.confirmLabel = nodesText("country_settings");
    options.confirmColor = ui_kit::themeAccentColor(ui_kit::currentTheme());
    return options;
}

}  // namespace kestro::connection
