#pragma once

#include "app/account/pages/guest_mode.h"
#include "app/connection/connect_flow.h"
#include "app/core/base/hook.h"
#include "app/engagement/ad_catalog.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QVBoxLayout;

namespace kestro::engagement {
class BookmarkStore;
class HomeNoticeState;
}  // namespace kestro::engagement
namespace kestro::membership {
class AccessModel;
}

namespace kestro::connection {

class ConnectButton;
class HomePage;
class LocationSelector;

// What the home screen asks of the start-up around it.
struct HomeScreenHooks {
    // (Re)starts the retry timer held in the slot while no host answered.
    std::function<void(QPointer<QTimer>& slot, QObject* owner)> startRetryTimer =
        core::unsetHook("HomeScreenHooks.startRetryTimer", [](QPointer<QTimer>&, QObject*) {});
    // The app state loaded again without its progress overlay.
    std::function<QCoro::Task<>()> reloadQuietly =
        core::unsetHook("HomeScreenHooks.reloadQuietly", []() -> QCoro::Task<> { co_return; });
    // Once after the first frame: the expiry notice, the home notice, the channel and source
    // reset and the automatic update check.
    std::function<void(HomePage* home)> startChecks =
        core::unsetHook("HomeScreenHooks.startChecks", [](HomePage*) {});

    // Every hook by name, for the wiring check.
    template <typename Visit>
    static constexpr void forEachHook(Visit&& visit) {
        visit("startRetryTimer", &HomeScreenHooks::startRetryTimer);
        visit("reloadQuietly", &HomeScreenHooks::reloadQuietly);
        visit("startChecks", &HomeScreenHooks::startChecks);
    }
};
static_assert(core::listsEveryHook<HomeScreenHooks>());

// The shared models the home screen shows; a null one is looked up where it lives.
struct HomeModels {
    account::UserModel* user = nullptr;
    NodeController* nodes = nullptr;
    membership::AccessModel* access = nullptr;
    engagement::BookmarkStore* bookmarks = nullptr;
};

// The screen of the routes "home" and "/home": the connect button with its ring, the status
// text, the location card, the theme's header and the footer ad. It keeps the status word the
// button shows, refreshes the user and the tunnel every 60 s while the tunnel is usable,
// checks everything again when the app comes back to the front, and offers the dialogs of a
// failed connection, a refused VPN access and a missing location.
class HomePage : public QWidget, public ConnectFlowHome, public account::GuestFlowHome {
    Q_OBJECT
public:
    explicit HomePage(HomeScreenHooks hooks, HomeModels models = {}, QWidget* parent = nullptr);
    ~HomePage() override;

    [[nodiscard]] QTimer* retryTimer() const { return retryTimer_; }
    [[nodiscard]] QTimer* statusTimer() const { return statusTimer_; }
    [[nodiscard]] const HomeScreenHooks& hooks() const { return hooks_; }
    [[nodiscard]] engagement::HomeNoticeState& noticeState() const { return *notice_; }
    [[nodiscard]] const QString& statusWord() const { return statusWord_; }
    [[nodiscard]] bool connectedSeen() const { return connectedSeen_; }
    [[nodiscard]] int tunnelStatusSeen() const { return tunnelStatusSeen_; }
    [[nodiscard]] bool globalScope() const { return globalScope_; }
    [[nodiscard]] ConnectButton* connectButton() const { return connectButton_; }
    [[nodiscard]] LocationSelector* locationSelector() const { return location_; }
    [[nodiscard]] QDateTime lastToggleEnd() const { return lastToggleEnd_; }
    // Tests move the time the debounce reads.
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

    // The connect button's action: the plan pre-check, then the toggle.
    void onConnectPressed();
    void updateStatusWord();
    void onVpnChanged();
    void startStatusTimer();
    void onHomeDependenciesChanged();
    QCoro::Task<> onAppResumed();
    // The toggle started by the last allowed press; none before.
    [[nodiscard]] bool toggleRunning() const { return toggleRunning_; }

    // ConnectFlowHome
    [[nodiscard]] bool busy() const override { return busy_; }
    void markConnectBusy() override;
    void clearConnectBusy() override;
    [[nodiscard]] bool mounted() const override;
    [[nodiscard]] QWidget* context() const override;
    [[nodiscard]] account::UserModel* userModel() const override;
    [[nodiscard]] NodeController* nodeController() const override;
    [[nodiscard]] VpnController* vpnController() const override;
    void showConnectionFailedDialog() override;
    void showNoLocationDialog() override;
    void showPlanExpiredPopup(bool signedIn) override;
    [[nodiscard]] bool menuHasTopSites() const override;
    void sitesOnConnectPopup() override;
    void reloadAppStateQuietly() override;
    void requestHapticFeedback() override {}
    void setLastToggleEnd(QDateTime when) override { lastToggleEnd_ = std::move(when); }

    // GuestFlowHome (mounted, context, user model and node controller as above)
    [[nodiscard]] std::shared_ptr<ui_kit::LoadingGuard>& guestGuard() override {
        return guestGuard_;
    }
    QCoro::Task<> connectForGuest() override { return runToggle(); }

signals:
    // The status word or what the button shows changed.
    void homeStateChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The no-location dialog, then the nodes page when it answers yes.
    QCoro::Task<> noLocationDialog();
    // The plan-expired popup, then its result handed to the plan or share route.
    QCoro::Task<> planExpiredPopup(bool signedIn);

    void initHomeState();
    void disposeHomeState();
    QWidget* buildBody(QWidget* page);
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildLeading();
    void refreshSignInButton();
    // The actions of the bar: one button per entry of the home bar list, the message entry
    // with its unread count.
    void homeMenuBarItems();
    void refreshView();
    void resolveConnectionImage();
    void placeFooterAd();
    void clearFooterAd();
    void showFooterAd(const engagement::AdPick& pick);
    void queueFooterRetry(std::chrono::milliseconds delay);
    void homeCardsRow(QBoxLayout* cards);
    void buildConnectArea(QVBoxLayout* column);
    QCoro::Task<> runToggle();
    QCoro::Task<> showVpnAccessErrorWhenStillRefused();
    void onApplicationStateChanged(Qt::ApplicationState state);

    HomeScreenHooks hooks_;
    HomeModels models_;
    std::function<QDateTime()> now_;
    QPointer<QTimer> retryTimer_;
    QPointer<QTimer> statusTimer_;
    engagement::HomeNoticeState* notice_;

    bool busy_ = false;
    bool connectedSeen_ = false;
    int tunnelStatusSeen_ = 0;
    bool globalScope_ = false;
    bool reconnectingSeen_ = false;
    QString statusWord_ = QStringLiteral("disconnected");
    bool darkThemeSeen_ = false;
    bool accessRecheckRunning_ = false;
    bool toggleRunning_ = false;
    std::optional<std::optional<QString>> connectionImage_;
    int imageGeneration_ = 0;
    QDateTime lastToggleEnd_;
    bool inFront_ = true;
    bool firstFrameSeen_ = false;
    bool footerRetryQueued_ = false;

    std::shared_ptr<ui_kit::LoadingGuard> guestGuard_;
    QPointer<QWidget> signInButton_;
    QWidget* menuBar_ = nullptr;
    ConnectButton* connectButton_ = nullptr;
    QLabel* statusText_ = nullptr;
    QWidget* warningLine_ = nullptr;
    LocationSelector* location_ = nullptr;
    QVBoxLayout* footer_ = nullptr;
    QVBoxLayout* inlineFooter_ = nullptr;
    QWidget* footerSpacer_ = nullptr;
    std::optional<engagement::AdPick> footerAd_;
};

}  // namespace kestro::connection
