#include "app/connection/pages/home_page.h"

#include "app/connection/network_watch.h"
#include "app/connection/vpn_controller.h"
#include "app/core/base/guarded_spawn.h"
#include "app/core/base/preference_store.h"
#include "app/core/base/service_registry.h"
#include "app/core/config/language_follower.h"
#include "app/core/config/translator.h"
#include "app/core/routing/app_router.h"
#include "app/engagement/home_notice.h"
#include "app/ui_kit/app_page.h"
#include "app/ui_kit/kit_environment.h"

#include <QGuiApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace kestro::connection {

namespace {

constexpr std::chrono::milliseconds kHomeNoticeResumeDelay{300};

QWidget* buildBody() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    auto* title = new QLabel;
    title->setObjectName(QStringLiteral("homeTitle"));
    core::followLanguage(
        title, [title] { title->setText(core::Translator::instance().appDisplayName()); });
    title->setAlignment(Qt::AlignCenter);
    column->addStretch(1);
    column->addWidget(title);
    column->addStretch(1);
    return body;
}

}  // namespace

HomePage::HomePage(HomeScreenHooks hooks, QWidget* parent)
    : QWidget(parent),
      hooks_(std::move(hooks)),
      notice_(
          new engagement::HomeNoticeState(core::services().find<core::PreferenceStore>(), this)) {
    setObjectName(QStringLiteral("homePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ui_kit::AppPageOptions options;
    options.showBack = false;
    layout->addWidget(new ui_kit::AppPage(buildBody(), options));

    hooks_.startRetryTimer(retryTimer_, this);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            &HomePage::onApplicationStateChanged);
    if (auto* controller = vpnController()) {
        seen_ = {controller->connected, controller->tunnelStatus,
                 controller->reconnectingToken != nullptr};
        connect(controller, &VpnController::changed, this, &HomePage::onConnectionChanged);
        // The watch of network changes lives as long as the home screen.
        watchConnectivity(*controller, this);
    }
}

void HomePage::onConnectionChanged() {
    const auto* controller = vpnController();
    if (!controller) return;
    const SeenConnection now{controller->connected, controller->tunnelStatus,
                             controller->reconnectingToken != nullptr};
    if (now == seen_) return;
    seen_ = now;
    ui_kit::kitEnvironment().refreshTrayMenu();
}

void HomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (firstFrameSeen_) return;
    firstFrameSeen_ = true;
    // After the first frame has been drawn.
    QTimer::singleShot(0, this, [this] {
        hooks_.showExpiryNotice(this);
        core::spawnGuarded(engagement::showHomeNoticePopup(notice_, this));
    });
}

void HomePage::onApplicationStateChanged(Qt::ApplicationState state) {
    const bool front = state == Qt::ApplicationActive;
    const bool resumed = front && !inFront_;
    inFront_ = front;
    if (!resumed) return;
    hooks_.reloadIfNoValidHost();
    hooks_.startRetryTimer(retryTimer_, this);
    QTimer::singleShot(kHomeNoticeResumeDelay, this, &HomePage::showNoticeWhenHomeIsCurrent);
}

void HomePage::showNoticeWhenHomeIsCurrent() {
    auto* router = core::AppRouter::current();
    if (notice_->noticeShowing() || !router ||
        router->currentRouteName() != QLatin1String("home")) {
        return;
    }
    core::spawnGuarded(engagement::showHomeNoticePopup(notice_, this));
}

}  // namespace kestro::connection
