/*
 * Runs the home screen: it lays out the connect button, status text, cards, menu icons and footer
 * ad, and keeps them in step with the VPN controller, the user model and the application state.
 * Controller changes reach onVpnChanged, which compares them with the values last seen and redraws
 * through updateStatusWord and refreshView. A press goes from onConnectPressed to runToggle, which
 * gives the connect flow a forwarding object in place of the page. Work that waits runs in spawned
 * coroutines, which hold the page by QPointer and test it before touching it again. The widgets
 * must be built before initHomeState connects the signals, because the handlers write to them.
 */
#include "app/connection/pages/home_page.h"

#include "app/account/account_hooks.h"
#include "app/account/pages/account_prompt.h"
#include "app/account/pages/guest_mode.h"
#include "app/account/user_model.h"
#include "app/connection/menu_config.h"
#include "app/connection/menu_routes.h"
#include "app/connection/network_watch.h"
#include "app/connection/node_controller.h"
#include "app/connection/node_selection.h"
#include "app/connection/pages/connect_button.h"
#include "app/connection/pages/home_dialogs.h"
#include "app/connection/pages/home_status_word.h"
#include "app/connection/pages/location_selector.h"
#include "app/connection/pages/notice_marquee.h"
#include "app/connection/plan_or_share_route.h"
#include "app/connection/routing_modes.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/analytics_service.h"
#include "app/core/base/app_log.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/language_follower.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/core/routing/open_route.h"
#include "app/engagement/ad_catalog.h"
#include "app/engagement/ad_view.h"
#include "app/engagement/home_notice.h"
#include "app/engagement/home_notice_state.h"
#include "app/engagement/launch_engagement.h"
#include "app/engagement/page_tour.h"
#include "app/engagement/pages/sites_portal_page.h"
#include "app/engagement/web_search_bar.h"
#include "app/membership/check_in.h"
#include "app/membership/pages/check_in_card.h"
#include "app/membership/pages/plan_status_card.h"
#include "app/membership/pages/share_and_earn_dialog.h"
#include "app/membership/pages/share_home_card.h"
#include "app/service/host_discovery.h"
#include "app/service/host_state.h"
#include "app/ui_kit/app_dialog.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/glow_button.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/kit_environment.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/plain_text.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace kestro::connection {

namespace {

using namespace std::chrono_literals;

constexpr auto kHomeNoticeResumeDelay = 300ms;
constexpr auto kHomeStatusPeriod = 60s;
constexpr auto kHomeUserMaxAge = 300s;
// Replaces the 300 s limit on resume when the plan has less than a second left, so that a renewed
// plan is noticed sooner.
constexpr auto kHomeExpiringUserMaxAge = 15s;
constexpr auto kHomeConfigMaxAge = 60s;
constexpr auto kHomeAccessRecheckHold = 1s;
constexpr auto kHomeFooterRetry = 500ms;
constexpr auto kHomeFooterNetworkRetry = 30s;
constexpr uint kHomeSignInIcon = ui_kit::icons::kPersonOff;
constexpr uint kHomeSignInAgainIcon = ui_kit::icons::kPerson;
constexpr int kHomeGap = 20;
constexpr int kHomeBarIcon = 24;
constexpr int kHomeBadgeSize = 16;
constexpr int kHomeBadgeFont = 10;
constexpr uint kHomeMenuFallbackIcon = ui_kit::icons::kMenu;

// Names this page to the page tour and is compared with the router's current route before a notice
// opens, so it has to match the name the router uses.
const QString kHomeRoute = QStringLiteral("home");

// A user model can exist without a user record; the code below reads through user->user() only
// after this has returned true.
bool homeUserHasRecord(const account::UserModel* user) { return user && user->user().has_value(); }

// A missing model or record counts as no time left, so somebody without an account is handled like
// somebody whose plan ran out. With 900 ms remaining the result is true, with exactly 1 s it is
// false.
bool homePlanTimeShort(const account::UserModel* user) {
    return !homeUserHasRecord(user) || user->remainingPlanTime() < 1s;
}

void homeLogEvent(const char* name) {
    if (auto* analytics = core::services().find<core::AnalyticsService>()) {
        analytics->logAnalyticsEvent(QString::fromLatin1(name));
    }
}

core::Navigator* homeNavigator() {
    auto* router = core::AppRouter::current();
    return router ? &router->rootNavigator() : nullptr;
}

// Takes the options by value: they then live in the coroutine while the dialog is open, where a
// reference to the caller's temporary would dangle after the first wait. Without a router no
// dialog appears and the coroutine just ends.
QCoro::Task<> homeShowDialog(ui_kit::AppDialogOptions options) {
    core::Navigator* navigator = homeNavigator();
    if (!navigator) co_return;
    auto shown = ui_kit::showAppDialog(*navigator, std::move(options));
    co_await shown;
}

QLabel* homeIconLabel(std::optional<uint> icon, const QColor& color) {
    auto* label =
        ui_kit::MaterialIcons::label(icon.value_or(kHomeMenuFallbackIcon), kHomeBarIcon, color);
    // Leaves pointer events to the button underneath, so the icon takes no part in clicks or
    // hovering.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QToolButton* homeBarButton(const QString& name, std::optional<uint> icon, const QColor& color) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFixedSize(36, 36);
    // A grid lets two widgets share one cell: homeMenuBarItems lays the unread badge over the icon
    // at 0, 0 and casts this layout back to QGridLayout to do it, so the layout type has to stay.
    auto* layout = new QGridLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(homeIconLabel(icon, color), 0, 0, Qt::AlignCenter);
    return button;
}

// The dark theme's menu button: opens the side menu.
QToolButton* homeMenuButton(QWidget* owner) {
    auto* button = homeBarButton(QStringLiteral("menu"), menuRouteIcon(QStringLiteral("menu")),
                                 ui_kit::currentTheme().textColor());
    button->setToolTip(QToolButton::tr("Open navigation menu"));
    button->setAccessibleName(button->toolTip());
    QObject::connect(button, &QToolButton::clicked, owner, [] {
        auto* router = core::AppRouter::current();
        if (!router) return;
        core::spawnGuarded(core::openRoute(QStringLiteral("menu"), router->contextWidget()));
    });
    return button;
}

// The unread count over the corner of a bar icon.
QLabel* homeUnreadBadge(int count, QWidget* parent) {
    auto* badge = ui_kit::plainLabel(QString::number(count), parent);
    badge->setObjectName(QStringLiteral("homeUnreadBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setMinimumSize(kHomeBadgeSize, kHomeBadgeSize);
    // The radius is half the least size, 16 / 2 = 8, which makes a one-digit badge a circle; a
    // longer number widens it, as only the minimum size is set.
    badge->setStyleSheet(QStringLiteral("QLabel { background: #F44336; color: white; font-weight: "
                                        "bold; font-size: %1px; border-radius: %2px; padding: 0 "
                                        "3px; }")
                             .arg(kHomeBadgeFont)
                             .arg(kHomeBadgeSize / 2));
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    return badge;
}

// The home operations of one toggle: they reach the screen only while it exists, so a
// toggle that outlives the screen finishes without touching it.
class HomeFlowForward final : public ConnectFlowHome {
public:
    // Both controllers are fetched now and held on their own, so the flow can still reach them
    // after the page is gone. The other operations then answer false or null, or do nothing.
    explicit HomeFlowForward(HomePage* page)
        : page_(page), vpn_(page->vpnController()), nodes_(page->nodeController()) {}

    [[nodiscard]] bool busy() const override { return page_ && page_->busy(); }
    void markConnectBusy() override {
        if (page_) page_->markConnectBusy();
    }
    void clearConnectBusy() override {
        if (page_) page_->clearConnectBusy();
    }
    [[nodiscard]] bool mounted() const override { return page_ && page_->mounted(); }
    [[nodiscard]] QWidget* context() const override { return page_ ? page_->context() : nullptr; }
    [[nodiscard]] account::UserModel* userModel() const override {
        return page_ ? page_->userModel() : nullptr;
    }
    [[nodiscard]] NodeController* nodeController() const override { return nodes_; }
    [[nodiscard]] VpnController* vpnController() const override { return vpn_; }
    void showConnectionFailedDialog() override {
        if (page_) page_->showConnectionFailedDialog();
    }
    void showNoLocationDialog() override {
        if (page_) page_->showNoLocationDialog();
    }
    void showPlanExpiredPopup(bool signedIn) override {
        if (page_) page_->showPlanExpiredPopup(signedIn);
    }
    [[nodiscard]] bool menuHasTopSites() const override {
        return page_ && page_->menuHasTopSites();
    }
    void sitesOnConnectPopup() override {
        if (page_) page_->sitesOnConnectPopup();
    }
    void reloadAppStateQuietly() override {
        if (page_) page_->reloadAppStateQuietly();
    }
    void requestHapticFeedback() override {
        if (page_) page_->requestHapticFeedback();
    }
    void setLastToggleEnd(QDateTime when) override {
        if (page_) page_->setLastToggleEnd(std::move(when));
    }

private:
    QPointer<HomePage> page_;
    QPointer<VpnController> vpn_;
    QPointer<NodeController> nodes_;
};

// The status poll on resume; a failed poll changes nothing.
QCoro::Task<> pollOnResume(QPointer<VpnController> controller) {
    if (!controller) co_return;
    try {
        auto polling = pollVpnStatus(*controller, std::nullopt, true, true);
        co_await polling;
    } catch (...) {
        // A failed poll on resume changes nothing.
    }
}

QCoro::Task<> refreshIpOnResume(QPointer<VpnController> controller) {
    if (!controller) co_return;
    auto refreshing = refreshIpUnlessRecheckPending(*controller);
    co_await refreshing;
}

}  // namespace

HomePage::HomePage(HomeScreenHooks hooks, HomeModels models, QWidget* parent)
    : QWidget(parent),
      hooks_(std::move(hooks)),
      models_(models),
      now_([] { return QDateTime::currentDateTimeUtc(); }),
      notice_(
          new engagement::HomeNoticeState(core::services().find<core::PreferenceStore>(), this)) {
    setObjectName(QStringLiteral("homePage"));
    // Starts as if a toggle had just ended, so that the first press also has a time to be measured
    // against in onConnectPressed.
    lastToggleEnd_ = now_();
    // Has to come before buildBody, which hands models_.nodes to the location selector.
    if (!models_.nodes) models_.nodes = NodeController::current();
    darkThemeSeen_ = ui_kit::currentTheme().isDark();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ui_kit::AppPageOptions options;
    options.showBack = false;
    options.leading = buildLeading();
    menuBar_ = new QWidget;
    menuBar_->setObjectName(QStringLiteral("homeMenuBar"));
    auto* menuRow = new QHBoxLayout(menuBar_);
    menuRow->setContentsMargins(0, 0, 0, 0);
    menuRow->setSpacing(0);
    options.actions = {menuBar_};
    // The frame first and the body inside it: built in place, the body's style sheets are
    // worked out once.
    auto* page = new ui_kit::AppPage(nullptr, options, this);
    page->setBody(buildBody(page));
    layout->addWidget(page);
    footer_ = new QVBoxLayout;
    footer_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(footer_);
    homeMenuBarItems();
    // Comes after the widgets are in place: through updateStatusWord it writes to the status text
    // and the warning line, which buildBody creates.
    initHomeState();
    // The status and the cards' texts follow the language.
    core::followLanguage(this, [this] { refreshView(); });
}

HomePage::~HomePage() { disposeHomeState(); }

void HomePage::initHomeState() {
    auto* vpn = vpnController();
    if (vpn) {
        connect(vpn, &VpnController::changed, this, &HomePage::onVpnChanged);
        // A node or routing change whose reconnect failed left the tunnel off.
        connect(vpn, &VpnController::reconnectFailed, this,
                [this] { showConnectionFailedDialog(); });
    }
    core::spawnGuarded(core::logToFileAsync(QStringLiteral("cs")));
    if (vpn) {
        // The watch of network changes lives as long as the home screen.
        watchConnectivity(*vpn, this);
        listenNativeVpnCalls(*vpn);
        if (hasVpnAccessError(*vpn)) core::spawnGuarded(showVpnAccessErrorWhenStillRefused());
        // The starting values that onVpnChanged compares with. They are set before the image
        // lookup and the first drawing below, because those read these members and not the
        // controller.
        connectedSeen_ = vpn->connected;
        tunnelStatusSeen_ = vpn->tunnelStatus;
        reconnectingSeen_ = vpn->reconnectingToken != nullptr;
        globalScope_ = routingScope(*vpn) == QLatin1String("global");
    }
    resolveConnectionImage();
    updateStatusWord();
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &HomePage::onApplicationStateChanged);
    if (auto* user = userModel()) {
        connect(user, &account::UserModel::changed, this, &HomePage::onHomeDependenciesChanged);
    }
    // If the tunnel is already up when the page is built, no change may follow that would start
    // the timer, so it is started here.
    if (vpn && isTunnelUsable(*vpn)) startStatusTimer();
    hooks_.startRetryTimer(retryTimer_, this);
}

void HomePage::disposeHomeState() {
    // Null until the tunnel has been usable once in the life of this page.
    if (statusTimer_) statusTimer_->stop();
    if (retryTimer_) retryTimer_->stop();
}

// Tries the access again before saying anything, and shows the dialog only if the error is still
// there afterwards. The page and the controller are tested again after the wait because either may
// have been destroyed meanwhile.
QCoro::Task<> HomePage::showVpnAccessErrorWhenStillRefused() {
    QPointer<HomePage> self(this);
    QPointer<VpnController> vpn(vpnController());
    if (!vpn) co_return;
    auto retrying = retryVpnAccess(*vpn);
    co_await retrying;
    if (!self || !vpn || !self->mounted() || !hasVpnAccessError(*vpn)) co_return;
    auto shown = homeShowDialog(vpnAccessErrorDialog(vpn->accessResult));
    co_await shown;
}

// A model passed in at construction wins over the one from the account hooks. The result can be
// null and is looked up on each call, so code that has waited asks again instead of keeping an old
// pointer.
account::UserModel* HomePage::userModel() const {
    if (models_.user) return models_.user;
    return account::accountHooks().viewUserModel();
}

NodeController* HomePage::nodeController() const { return models_.nodes; }

VpnController* HomePage::vpnController() const { return connection::vpnController(); }

// A hidden page that still has a parent counts as mounted, for example while something else covers
// it. Only a page that is neither visible nor inside another widget counts as gone.
bool HomePage::mounted() const { return isVisible() || parentWidget() != nullptr; }

// The method is const but its callers need a widget they can change; the cast holds as long as the
// page object itself is not declared const.
QWidget* HomePage::context() const { return const_cast<HomePage*>(this); }

QWidget* HomePage::buildLeading() {
    auto* leading = new QWidget;
    auto* row = new QHBoxLayout(leading);
    row->setContentsMargins(8, 0, 0, 0);
    if (ui_kit::currentTheme().isDark()) row->addWidget(homeMenuButton(this));
    auto* signIn = new QToolButton;
    signInButton_ = signIn;
    signIn->setObjectName(QStringLiteral("homeSignIn"));
    signIn->setToolTip(core::Translator::instance().translate(QStringLiteral("login")));
    signIn->setAccessibleName(signIn->toolTip());
    signIn->setAutoRaise(true);
    signIn->setFixedSize(36, 36);
    // refreshSignInButton takes items out of this layout without testing it for null, so the
    // layout has to exist before that call.
    new QVBoxLayout(signIn);
    signIn->layout()->setContentsMargins(0, 0, 0, 0);
    refreshSignInButton();
    connect(signIn, &QToolButton::clicked, this, [this] {
        // Read at the click and not when the button is built, since the user and the plan time may
        // have changed in between. Without plan time left guest mode is offered, otherwise the
        // guest status prompt is shown.
        auto* current = userModel();
        if (homePlanTimeShort(current)) {
            core::spawnGuarded(account::offerGuestMode(this, false));
        } else {
            core::spawnGuarded(account::showGuestStatusPrompt(this));
        }
    });
    row->addWidget(signIn);
    return leading;
}

QWidget* HomePage::buildHeader(QWidget* parent) {
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("homeHeader"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    auto& config = core::RemoteConfig::current();
    // The two themes share the header differently: dark puts the notice and a row of cards here,
    // light only the search bar, and its cards are added by buildBody over the connect area.
    if (ui_kit::currentTheme().isDark()) {
        const QString bar = config.text("home_notice_bar");
        if (!bar.isEmpty()) {
            auto* notice = new NoticeMarquee(bar);
            notice->setObjectName(QStringLiteral("homeNoticeBar"));
            QFont font = notice->font();
            font.setPixelSize(16);
            notice->setFont(font);
            // Measured after the font is set, because the size hint depends on it.
            notice->setMinimumHeight(notice->sizeHint().height() + 8);
            QPalette palette = notice->palette();
            palette.setColor(QPalette::WindowText, ui_kit::currentTheme().textColor());
            notice->setPalette(palette);
            connect(notice, &NoticeMarquee::tapped, this, [] {
                // The link is read at the tap, so one that arrives with a later configuration is
                // used without building the header again.
                ui_kit::kitEnvironment().openLink(
                    core::RemoteConfig::current().text("home_notice_bar_link"),
                    QStringLiteral("launch_url_home_notice_bar"));
            });
            column->addWidget(notice);
        }
        auto* cards = new QHBoxLayout;
        column->addLayout(cards);
        homeCardsRow(cards);
    } else if (core::isTruthyConfigValue(std::optional<QString>(
                   config.value("search_bar_status").value_or(QStringLiteral("1"))))) {
        // Also reached when the setting is absent, because it then counts as "1".
        column->addWidget(new engagement::WebSearchBar);
    }
    return header;
}

QWidget* HomePage::buildBody(QWidget* page) {
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("homeScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    // Placed before it is filled: placed full, its whole size would be worked out here and
    // again once the page is in the window.
    scroll->setWidget(body);
    column->addWidget(buildHeader(body));
    warningLine_ = internetWarningLine(body);
    column->addWidget(warningLine_);
    auto* connectArea = new QWidget(body);
    connectArea->setObjectName(QStringLiteral("homeConnectArea"));
    auto* stack = new QGridLayout(connectArea);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* connectColumn = new QVBoxLayout;
    // The single grid cell holds this column and, in the light theme, the cards as well, so the
    // cards lie over the connect area and do not take a row of their own.
    stack->addLayout(connectColumn, 0, 0);
    column->addWidget(connectArea, 1);
    buildConnectArea(connectColumn);
    if (!ui_kit::currentTheme().isDark()) {
        // The cards stand in a column over the connect area.
        auto* cards = new QWidget(connectArea);
        cards->setObjectName(QStringLiteral("homeCardsColumn"));
        auto* cardColumn = new QVBoxLayout(cards);
        cardColumn->setContentsMargins(0, 0, 0, 0);
        // Placed before it is filled, as the body is.
        stack->addWidget(cards, 0, 0, Qt::AlignTop | Qt::AlignLeft);
        homeCardsRow(cardColumn);
    }
    inlineFooter_ = new QVBoxLayout;
    inlineFooter_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(inlineFooter_);
    // Stays at height 0 until showFooterAd has an anchored slot to make room for; clearFooterAd
    // sets it back.
    footerSpacer_ = new QWidget;
    footerSpacer_->setObjectName(QStringLiteral("homeFooterSpacer"));
    footerSpacer_->setFixedHeight(0);
    column->addWidget(footerSpacer_);
    return scroll;
}

void HomePage::homeCardsRow(QBoxLayout* cards) {
    auto* user = userModel();
    // The layout has to be attached before this call: until then parentWidget is null and the
    // cards would be created without a parent. Both callers attach it first.
    QWidget* area = cards->parentWidget();
    cards->addWidget(new membership::PlanStatusCard(user, area), 1);
    cards->addWidget(
        new membership::CheckInCard(user, membership::defaultCheckInCardHooks(), area), 1);
    cards->addWidget(new membership::ShareHomeCard(area), 1);
}

void HomePage::buildConnectArea(QVBoxLayout* column) {
    QWidget* area = column->parentWidget();
    // This stretch and the equal one at the end keep the button, the status text and the location
    // centred in the height that is left.
    column->addStretch(1);
    connectButton_ = new ConnectButton([this] { onConnectPressed(); }, area);
    column->addWidget(connectButton_, 0, Qt::AlignCenter);
    column->addSpacing(kHomeGap);
    statusText_ = ui_kit::plainLabel();
    statusText_->setObjectName(QStringLiteral("homeStatusText"));
    statusText_->setAlignment(Qt::AlignCenter);
    QFont font = statusText_->font();
    font.setBold(true);
    statusText_->setFont(font);
    QPalette palette = statusText_->palette();
    palette.setColor(QPalette::WindowText, ui_kit::currentTheme().isDark() ? Qt::white : Qt::black);
    statusText_->setPalette(palette);
    column->addWidget(statusText_);
    column->addSpacing(kHomeGap);
    location_ = new LocationSelector(models_.nodes, userModel(), models_.access, area);
    column->addWidget(location_, 0, Qt::AlignCenter);
    column->addStretch(1);
}

void HomePage::refreshView() {
    // The button is created before the status text and the warning line has been made by then, so
    // a call before the connect area is built ends here.
    if (!connectButton_) return;
    ConnectButtonState state;
    state.statusWord = statusWord_;
    state.connectedSeen = connectedSeen_;
    state.globalScope = globalScope_;
    state.connectionImage = connectionImage_;
    connectButton_->apply(state);
    auto* vpn = vpnController();
    // The method and the scope are read fresh from the controller, while the word and the
    // connected flag come from the members set by the last change. Without a controller both texts
    // are empty.
    const QString method = vpn ? tunnelMethodName(*vpn) : QString();
    const QString scope = vpn ? routingScope(*vpn) : QString();
    statusText_->setText(
        core::Translator::instance().translateFirstOf(statusTextKeys(statusWord_, method, scope)));
    // The button is announced with the status text, so this has to follow the setText above to
    // pick up the new wording.
    connectButton_->face()->setAccessibleName(statusText_->text());
    warningLine_->setVisible(internetWarningShown(connectedSeen_, tunnelStatusSeen_,
                                                  internetTestSettings().disconnectOnTestFail));
    emit homeStateChanged();
}

// Drops the present image at once and looks up the one for the current scope in the background.
// The counter sorts out overlapping lookups: if one starts as 5 and a second as 6, the result of 5
// no longer equals imageGeneration_ and is thrown away, even when it arrives last.
void HomePage::resolveConnectionImage() {
    connectionImage_.reset();
    const int generation = ++imageGeneration_;
    QPointer<HomePage> self(this);
    // The lambda captures nothing and gets its data as parameters. Parameters are copied into the
    // coroutine, whereas captures would vanish with the temporary lambda at the end of this
    // statement.
    core::spawnGuarded([](QPointer<HomePage> page, int generation, QString path) -> QCoro::Task<> {
        auto resolving = ui_kit::brandAsset(std::move(path));
        std::optional<QString> found = co_await resolving;
        if (!page || page->imageGeneration_ != generation) co_return;
        page->connectionImage_ = std::move(found);
        page->refreshView();
    }(self, generation, connectionImagePath(globalScope_)));
}

void HomePage::updateStatusWord() {
    // Without a controller the last word stays, and the view is still redrawn.
    if (auto* vpn = vpnController()) statusWord_ = statusWordOf(*vpn, busy_);
    refreshView();
}

void HomePage::markConnectBusy() {
    busy_ = true;
    auto* vpn = vpnController();
    // Chosen from the state before the toggle: a connected tunnel is about to be taken down, so
    // the word is "disconnecting".
    statusWord_ =
        vpn && vpn->connected ? QStringLiteral("disconnecting") : QStringLiteral("connecting");
    refreshView();
}

void HomePage::clearConnectBusy() {
    // Cleared first, because updateStatusWord passes busy_ on when it works out the word.
    busy_ = false;
    updateStatusWord();
}

void HomePage::onConnectPressed() {
    auto* user = userModel();
    // Only the toggle is held back by a running toggle or by the time since the last one; the
    // guest and account prompts open on each press.
    switch (connectPressFor(user)) {
        case ConnectPress::Toggle:
            // A press while a toggle runs does nothing; the running one ends as it would.
            if (toggleRunning_ || pressTooSoon(lastToggleEnd_, now_())) return;
            core::spawnGuarded(runToggle());
            return;
        case ConnectPress::GuestFlow:
            core::spawnGuarded(account::offerGuestMode(this, true));
            return;
        case ConnectPress::AccountRequired:
            core::spawnGuarded(account::showAccountRequired(this));
            return;
    }
}

QCoro::Task<> HomePage::runToggle() {
    QPointer<HomePage> self(this);
    // Covers the whole toggle from the press to its end, while busy_ is switched by the flow
    // itself and may be on for only a part of it.
    toggleRunning_ = true;
    // Lives in this coroutine and not in the page, so the reference given to the flow stays valid
    // even if the page is destroyed during the wait.
    HomeFlowForward home(this);
    auto toggling = toggleConnection(home, userModel());
    co_await toggling;
    if (!self) co_return;
    toggleRunning_ = false;
    // The pause that onConnectPressed asks for is counted from here, from the end of the toggle
    // and not from the press.
    setLastToggleEnd(now_());
    core::spawnGuarded(engagement::showInterstitialAd(QStringLiteral("connect")));
}

void HomePage::onVpnChanged() {
    auto* vpn = vpnController();
    if (!vpn) return;
    const bool reconnecting = vpn->reconnectingToken != nullptr;
    // The controller has one signal for all its changes, so the values are compared and the word,
    // the timer and the tray menu are touched only when one of these three differs.
    if (vpn->connected != connectedSeen_ || vpn->tunnelStatus != tunnelStatusSeen_ ||
        reconnecting != reconnectingSeen_) {
        // Has to be worked out before the copies below are overwritten. For example, with
        // connectedSeen_ true and tunnelStatusSeen_ at -1, a change to not connected shows the
        // failure dialog, provided that disconnecting on a failed test is switched on.
        const bool wasUnverified = connectedSeen_ && tunnelStatusSeen_ < 0;
        connectedSeen_ = vpn->connected;
        tunnelStatusSeen_ = vpn->tunnelStatus;
        reconnectingSeen_ = reconnecting;
        updateStatusWord();
        if (isTunnelUsable(*vpn)) {
            startStatusTimer();
        } else {
            if (statusTimer_) statusTimer_->stop();
            if (wasUnverified && !vpn->connected && internetTestSettings().disconnectOnTestFail) {
                showConnectionFailedDialog();
            }
        }
        ui_kit::kitEnvironment().refreshTrayMenu();
    }
    const bool global = routingScope(*vpn) == QLatin1String("global");
    const bool dark = ui_kit::currentTheme().isDark();
    if (global != globalScope_ || dark != darkThemeSeen_) {
        globalScope_ = global;
        // Uses the globalScope_ set just above. The view is redrawn below without waiting for the
        // image, and once more when the image is found.
        resolveConnectionImage();
        darkThemeSeen_ = dark;
        refreshView();
    }
}

void HomePage::startStatusTimer() {
    // Each call replaces the timer, so the first tick comes a full 60 s after the latest change.
    // deleteLater keeps the old timer valid until its own tick, which may have led here, has
    // returned.
    if (statusTimer_) statusTimer_->deleteLater();
    statusTimer_ = new QTimer(this);
    statusTimer_->setInterval(kHomeStatusPeriod);
    connect(statusTimer_, &QTimer::timeout, this, [this] {
        auto* user = userModel();
        if (user && user->isLoggedInAndValid()) {
            account::UserStatusOptions options;
            // The tick comes each 60 s but a record may be 300 s old, so roughly one tick in five
            // leads to a new fetch. The tunnel poll below has no such limit.
            options.maxAge = kHomeUserMaxAge;
            core::spawnGuarded(account::refreshUserStatus(*user, std::move(options)));
        }
        if (auto* vpn = vpnController()) {
            core::spawnGuarded(pollVpnStatus(*vpn, std::nullopt, /*notify=*/true));
        }
    });
    statusTimer_->start();
}

void HomePage::homeMenuBarItems() {
    if (!menuBar_) return;
    auto* row = menuBar_->layout();
    // Taking an item out of a layout frees neither the item nor its widget, so both are disposed
    // of here. The widget goes later, since a click on that very button may still be in progress.
    while (auto* item = row->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    auto* user = userModel();
    const int unread = user ? user->unreadCount() : 0;
    for (const auto& entry : MenuConfig::current().homeAppBarActions()) {
        const QString route = core::jsonText(entry.value("route", core::Json("")));
        std::optional<uint> icon;
        // Anything but an unsigned number leaves the icon unset, and homeIconLabel then draws the
        // menu glyph.
        if (const auto it = entry.find("icon"); it != entry.end() && it->is_number_unsigned()) {
            icon = it->get<uint>();
        }
        QColor color = ui_kit::currentTheme().textColor();
        if (const auto it = entry.find("color"); it != entry.end() && it->is_number()) {
            // Read as 64 bits because an opaque colour does not fit a signed 32-bit number:
            // 0xFFF44336 is 4294198070. The cast keeps the low 32 bits, so the same colour written
            // as -769226 gives the same result.
            color = QColor::fromRgba(static_cast<QRgb>(it->get<qint64>()));
        }
        auto* button = homeBarButton(QStringLiteral("homeBarItem_") + route, icon, color);
        button->setAccessibleName(core::Translator::instance().translate(menuTitleKey(route)));
        if (route == QLatin1String("inAppMessage") && unread > 0) {
            auto* badge = homeUnreadBadge(unread, button);
            qobject_cast<QGridLayout*>(button->layout())
                ->addWidget(badge, 0, 0, Qt::AlignTop | Qt::AlignRight);
        }
        connect(button, &QToolButton::clicked, this,
                [this, route] { core::spawnGuarded(core::openRoute(route, this)); });
        row->addWidget(button);
    }
}

void HomePage::refreshSignInButton() {
    if (!signInButton_) return;
    auto* user = userModel();
    // Hidden only for a user who is logged in and valid. Somebody with a record that is no longer
    // valid keeps the button, with the person icon in place of the crossed-out one.
    signInButton_->setVisible(!(user && user->isLoggedInAndValid()));
    while (auto* item = signInButton_->layout()->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    auto* icon = ui_kit::MaterialIcons::label(
        homeUserHasRecord(user) ? kHomeSignInAgainIcon : kHomeSignInIcon, 24,
        ui_kit::currentTheme().textColor());
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    signInButton_->layout()->addWidget(icon);
}

// Runs on each change of the user model and once on the first show. It rebuilds what depends on
// the user and drops a selected node that the plan no longer covers.
void HomePage::onHomeDependenciesChanged() {
    refreshSignInButton();
    homeMenuBarItems();
    auto* user = userModel();
    auto* nodes = nodeController();
    if (homeUserHasRecord(user) && !user->userHasRole(QStringLiteral("admin")) && nodes) {
        // An empty plan type counts as "free", as the comparison below needs a definite plan.
        const QString planType =
            user->user()->type.isEmpty() ? QStringLiteral("free") : user->user()->type;
        const QString selected = nodes->selection ? nodes->selection->type : QString();
        // A "vip" node needs a "vip" plan, and a "regular" node any plan but "free". So plan
        // "regular" with node "vip" is cleared, "regular" with "regular" stays, and "free" with
        // "regular" is cleared. Admins never get this far.
        if (planType != QLatin1String("vip") &&
            (selected == QLatin1String("vip") ||
             (selected == QLatin1String("regular") && planType == QLatin1String("free")))) {
            QPointer<NodeController> held(nodes);
            // Waits for the next turn of the event loop, so the selection changes only after the
            // signal or show event that led here has been handled. The controller may be gone by
            // then, hence the test.
            QTimer::singleShot(0, this, [held] {
                if (held) core::spawnGuarded(clearNodeSelection(*held));
            });
        }
    }
    core::spawnGuarded(engagement::showPageTour(kHomeRoute, this));
}

void HomePage::onApplicationStateChanged(Qt::ApplicationState state) {
    const bool front = state == Qt::ApplicationActive;
    // Only the step from not active to active counts as a resume; a repeated report of the active
    // state does nothing.
    const bool resumed = front && !inFront_;
    inFront_ = front;
    if (resumed) core::spawnGuarded(onAppResumed());
}

// Goes through the resume step by step: ad, launch time, tunnel state, host, account and
// configuration, notice, host recheck. Each wait that the page is used after is followed by a test
// that it still exists, and the later steps are skipped once it does not.
QCoro::Task<> HomePage::onAppResumed() {
    QPointer<HomePage> self(this);
    auto* preferences = core::services().find<core::PreferenceStore>();
    const QString adKey = QStringLiteral("lastInterstitialAdOpened");
    // When the flag is set, this resume only clears it and shows no ad; the next one shows the ad
    // again unless the flag has been set anew.
    if (preferences && preferences->getPreferenceBool(adKey).value_or(false)) {
        core::spawnGuarded([](core::PreferenceStore* store, QString key) -> QCoro::Task<> {
            auto saving = store->setPreferenceBool(std::move(key), false);
            co_await saving;
        }(preferences, adKey));
    } else {
        core::spawnGuarded(engagement::showInterstitialAd(QStringLiteral("wakeup")));
    }
    if (preferences) {
        auto saving = preferences->setPreference(
            QStringLiteral("appLaunchTime"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
        co_await saving;
        if (!self) co_return;
    }
    QPointer<VpnController> vpn(vpnController());
    if (vpn) {
        if (packetTunnelAvailable()) {
            // Only the poll is waited for: the address lookup runs beside what follows.
            auto polling = pollOnResume(vpn);
            co_await polling;
            core::spawnGuarded(refreshIpOnResume(vpn));
            if (!self) co_return;
            // The request may itself make the app lose and regain the front, which is another
            // resume. The flag stops that one from asking again, and it is held for 1 s after the
            // request has returned.
            if (vpn && !vpn->connected && !accessRecheckRunning_) {
                accessRecheckRunning_ = true;
                auto asking = requestVpnAccess(*vpn);
                co_await asking;
                if (!self) co_return;
                QTimer::singleShot(kHomeAccessRecheckHold, this,
                                   [this] { accessRecheckRunning_ = false; });
            }
        } else {
            // Without the packet tunnel nothing below waits for the poll, but the address lookup
            // still comes after it.
            core::spawnGuarded([](QPointer<VpnController> controller) -> QCoro::Task<> {
                auto polling = pollOnResume(controller);
                co_await polling;
                auto refreshing = refreshIpOnResume(controller);
                co_await refreshing;
            }(vpn));
        }
    }
    // Read before the waits below, so it tells whether a notice was open at this point of the
    // resume and not whether one has opened since.
    const bool noticeWasOpen = notice_->noticeShowing();
    // Keeps the answer from before the reload: when no host was valid here, the account and
    // configuration refreshes below are skipped even if the reload has found one.
    const bool hostFound = service::validHost();
    if (!hostFound) {
        auto reloading = hooks_.reloadQuietly();
        co_await reloading;
        if (!self) co_return;
    }
    homeLogEvent("app_open");
    if (self->mounted() && hostFound) {
        auto* user = userModel();
        // Takes the tunnel down when no plan time is left. It comes before the user refresh, so
        // the decision rests on the record already at hand.
        if (vpn && vpn->connected && homePlanTimeShort(user)) {
            auto off = disconnectVpn(*vpn);
            co_await off;
            if (!self) co_return;
        }
        // Asked again because the user may have changed during the disconnect.
        user = userModel();
        if (user && user->isLoggedInAndValid()) {
            account::UserStatusOptions options;
            options.maxAge = homePlanTimeShort(user) ? kHomeExpiringUserMaxAge : kHomeUserMaxAge;
            auto refreshing = account::refreshUserStatus(*user, std::move(options));
            co_await refreshing;
            if (!self) co_return;
        }
        core::FetchConfigOptions configOptions;
        configOptions.maxAge = kHomeConfigMaxAge;
        auto fetching = core::fetchRemoteConfig(configOptions);
        co_await fetching;
        if (!self) co_return;
        const auto refetch = membership::checkInRefetchTime.get();
        user = userModel();
        // The check-in is fetched only once its stored time has come; without a stored time it is
        // left alone.
        if (user && refetch && *refetch <= QDateTime::currentDateTimeUtc()) {
            auto checking = membership::refreshCheckInStatus(*user);
            co_await checking;
            if (!self) co_return;
        }
    }
    if (!self->mounted()) co_return;
    if (!noticeWasOpen) {
        QTimer::singleShot(kHomeNoticeResumeDelay, this, [this] {
            auto* router = core::AppRouter::current();
            // Tested when the 300 ms are over and not when the timer is set: in that time another
            // notice may have opened or the user may have left the home route.
            if (notice_->noticeShowing() || !router || router->currentRouteName() != kHomeRoute) {
                return;
            }
            core::spawnGuarded(engagement::showHomeNoticePopup(notice_, this));
        });
    }
    if (auto discovery = service::HostDiscovery::current()) {
        // The shared pointer is moved into the coroutine, which keeps the discovery alive until
        // the recheck has ended.
        core::spawnGuarded([](std::shared_ptr<service::HostDiscovery> hosts) -> QCoro::Task<> {
            auto rechecking = hosts->recheckHostsOnResume();
            co_await rechecking;
        }(std::move(discovery)));
    }
    hooks_.startRetryTimer(retryTimer_, this);
}

void HomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The footer is placed on each show, while the start checks and the first run of
    // onHomeDependenciesChanged below happen once.
    placeFooterAd();
    if (firstFrameSeen_) return;
    firstFrameSeen_ = true;
    QPointer<HomePage> self(this);
    // After the first frame has been drawn.
    QTimer::singleShot(0, this, [self] {
        if (self) self->hooks_.startChecks(self);
    });
    onHomeDependenciesChanged();
}

void HomePage::clearFooterAd() {
    // An ad sits in one of the two holders, depending on its kind, so both are emptied.
    for (QLayout* holder : {static_cast<QLayout*>(footer_), static_cast<QLayout*>(inlineFooter_)}) {
        while (auto* item = holder->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
    }
    footerSpacer_->setFixedHeight(0);
}

void HomePage::placeFooterAd() {
    const QString region = QStringLiteral("home_footer");
    // There are three outcomes: a picked ad replaces the present one, an inactive region empties
    // the footer, and an active region without a pick keeps the ad it has.
    auto pick = engagement::pickAdForRegion(region);
    if (pick) {
        clearFooterAd();
        footerAd_ = pick;
        showFooterAd(*pick);
        return;
    }
    if (!engagement::isAdRegionActive(region)) {
        clearFooterAd();
        footerAd_.reset();
        // Units of the outside ad network come back into the rotation a while after a load.
        if (!engagement::AdCatalog::current().failedAdUnits.empty()) {
            queueFooterRetry(kHomeFooterNetworkRetry);
        }
        return;
    }
    // The region is active but nothing could be picked yet. An ad already shown stays and no retry
    // is queued; an empty footer tries again after 500 ms.
    if (!footerAd_) queueFooterRetry(kHomeFooterRetry);
}

void HomePage::queueFooterRetry(std::chrono::milliseconds delay) {
    // One retry waits at a time, and the first delay counts: a call for 500 ms is dropped while
    // one of 30 s is pending.
    if (footerRetryQueued_) return;
    footerRetryQueued_ = true;
    QPointer<HomePage> self(this);
    QTimer::singleShot(delay, this, [self] {
        if (!self) return;
        // Cleared before the new attempt, because placeFooterAd may need to queue the next retry.
        self->footerRetryQueued_ = false;
        if (self->mounted()) self->placeFooterAd();
    });
}

void HomePage::showFooterAd(const engagement::AdPick& pick) {
    QPointer<HomePage> self(this);
    // Also called while the page itself is being destroyed, its ad with it: the page is no
    // HomePage any more then, so it is held as a plain object and nothing is placed.
    const auto rebuild = [page = QPointer<QObject>(this)] {
        if (!page) return;
        // Puts the new placing off to the next turn of the event loop, so the ad that made this
        // call has returned before clearFooterAd removes it.
        QTimer::singleShot(0, page, [page] {
            if (auto* home = qobject_cast<HomePage*>(page.data())) home->placeFooterAd();
        });
    };
    // A null slot means the ad is not an anchored one; it then goes into the scrolled content
    // below.
    if (QWidget* slot =
            engagement::anchoredAdSlot(pick, QStringLiteral("homeFooterSlot"), rebuild)) {
        footer_->addWidget(slot);
        // After the frame the scroll view ends with the slot's height.
        QTimer::singleShot(0, this, [self] {
            if (!self) return;
            // Looked up by name and not captured, because the slot may have been removed before
            // this runs. A missing or hidden slot gives a height of 0.
            auto* anchored = self->findChild<QWidget*>(QStringLiteral("homeFooterSlot"));
            self->footerSpacer_->setFixedHeight(
                anchored && anchored->isVisible() ? anchored->height() : 0);
        });
        return;
    }
    inlineFooter_->addWidget(new engagement::AdView(pick, nullptr, rebuild));
}

void HomePage::showConnectionFailedDialog() {
    if (!mounted()) return;
    auto* vpn = vpnController();
    // The code is read now, so a later change in the controller does not alter the dialog. Without
    // a controller it shows "N/A".
    core::spawnGuarded(
        homeShowDialog(connectionFailedDialog(vpn ? vpn->lastErrorCode : std::nullopt)));
}

QCoro::Task<> HomePage::noLocationDialog() {
    QPointer<HomePage> self(this);
    core::Navigator* navigator = homeNavigator();
    if (!navigator) co_return;
    // The namespace has to be written out: inside this method the bare name would find the method
    // itself.
    auto shown = ui_kit::showAppDialog(*navigator, connection::noLocationDialog());
    const std::optional<bool> result = co_await shown;
    // The result is empty when the dialog closes without an answer, and then the user stays on the
    // home page just as with false.
    if (!self || result != std::optional<bool>(true)) co_return;
    core::OpenRouteOptions options;
    options.replace = true;
    auto* user = userModel();
    // The nodes page is told the plan type only when there is a record to read it from.
    if (homeUserHasRecord(user))
        options.parameters = QVariantMap{{QStringLiteral("type"), user->user()->type}};
    auto* router = core::AppRouter::current();
    auto opening = core::openRoute(QStringLiteral("nodes"), router ? router->contextWidget() : this,
                                   std::move(options));
    co_await opening;
}

void HomePage::showNoLocationDialog() { core::spawnGuarded(noLocationDialog()); }

QCoro::Task<> HomePage::planExpiredPopup(bool signedIn) {
    QPointer<HomePage> self(this);
    core::Navigator* navigator = homeNavigator();
    if (!navigator) co_return;
    auto popup = membership::planExpiredPopup(*navigator, signedIn);
    std::optional<QVariant> result = co_await popup;
    if (!self) co_return;
    // The result is passed on even when it is empty, and the page is handed over only after the
    // test above.
    auto handing = openPlanOrShareRoute(std::move(result), self.data());
    co_await handing;
}

void HomePage::showPlanExpiredPopup(bool signedIn) {
    core::spawnGuarded(planExpiredPopup(signedIn));
}

bool HomePage::menuHasTopSites() const {
    auto& menus = MenuConfig::current();
    // The dark theme looks in the side menu and the light one in the bottom bar. The qualified
    // name is needed here too, since the bare one would mean this method.
    if (ui_kit::currentTheme().isDark()) return connection::menuHasTopSites(menus.sideMenu());
    return connection::menuHasTopSites(menus.bottomBar());
}

void HomePage::sitesOnConnectPopup() {
    core::spawnGuarded(engagement::showSitesOnConnect(models_.bookmarks));
}

// Starts the reload without waiting for it, unlike onAppResumed, which continues only when the
// reload is done.
void HomePage::reloadAppStateQuietly() { core::spawnGuarded(hooks_.reloadQuietly()); }

}  // namespace kestro::connection
