#pragma once

#include "app/core/base/hook.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kestro::engagement {
class HomeNoticeState;
}

namespace kestro::connection {

// What the home screen asks of the start-up around it.
struct HomeScreenHooks {
    // (Re)starts the retry timer held in the slot while no host answered.
    std::function<void(QPointer<QTimer>& slot, QObject* owner)> startRetryTimer =
        core::unsetHook("HomeScreenHooks.startRetryTimer", [](QPointer<QTimer>&, QObject*) {});
    // A silent reload when no host is valid.
    std::function<void()> reloadIfNoValidHost =
        core::unsetHook("HomeScreenHooks.reloadIfNoValidHost", [] {});
    // Once after the first frame: the notice of a plan about to run out.
    std::function<void(QWidget* homeScreen)> showExpiryNotice =
        core::unsetHook("HomeScreenHooks.showExpiryNotice", [](QWidget*) {});

    // Every hook by name, for the wiring check.
    template <typename Visit>
    static constexpr void forEachHook(Visit&& visit) {
        visit("startRetryTimer", &HomeScreenHooks::startRetryTimer);
        visit("reloadIfNoValidHost", &HomeScreenHooks::reloadIfNoValidHost);
        visit("showExpiryNotice", &HomeScreenHooks::showExpiryNotice);
    }
};
static_assert(core::listsEveryHook<HomeScreenHooks>());

// The screen of the routes "home" and "/home". It holds the start-up retry timer, reloads
// when the app comes back to the front without a working host, and shows the server's home
// notice after its first frame and on each return to the front.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(HomeScreenHooks hooks, QWidget* parent = nullptr);

    [[nodiscard]] QTimer* retryTimer() const { return retryTimer_; }
    [[nodiscard]] const HomeScreenHooks& hooks() const { return hooks_; }
    [[nodiscard]] engagement::HomeNoticeState& noticeState() const { return *notice_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onApplicationStateChanged(Qt::ApplicationState state);
    // The tray follows the connected flag, the tunnel status and the reconnecting state.
    void onConnectionChanged();
    void showNoticeWhenHomeIsCurrent();

    HomeScreenHooks hooks_;
    QPointer<QTimer> retryTimer_;
    engagement::HomeNoticeState* notice_;
    bool inFront_ = true;
    struct SeenConnection {
        bool connected = false;
        int tunnelStatus = 0;
        bool reconnecting = false;
        bool operator==(const SeenConnection&) const = default;
    };
    SeenConnection seen_;
    bool firstFrameSeen_ = false;
};

}  // namespace kestro::connection
